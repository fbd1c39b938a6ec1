// The client's boxes answered by tests before they are shown (widgets/messages), and ModalAnswerer
// on top of that hook.
#include "support/modalanswerer.h"
#include "widgets/messages.h"

#include <QAbstractButton>
#include <QApplication>
#include <QtTest>

class TestMessages : public QObject
{
    Q_OBJECT

private slots:
    void nextAnswerAnswersOneBox();
    void answererPlansAndRejects();
};

void TestMessages::nextAnswerAnswersOneBox()
{
    QList<Messages::Box> offered;
    Messages::setAnswerer([&](const Messages::Box &box, QMessageBox::StandardButton *answer) {
        offered << box;
        *answer = QMessageBox::Cancel;
        return true;
    });
    Messages::setNextAnswer(QMessageBox::Yes);
    QCOMPARE(Messages::show(nullptr, QMessageBox::Question, QStringLiteral("Вопрос"), QStringLiteral("Удалить?"),
                            QMessageBox::Yes | QMessageBox::No),
             QMessageBox::Yes);
    QVERIFY(offered.isEmpty()); // the next answer comes first
    // Used once: the following box goes to the answerer, which sees what the box would show.
    QVERIFY(!Messages::question(nullptr, QStringLiteral("Вопрос"), QStringLiteral("Сохранить?")));
    QCOMPARE(offered.size(), 1);
    QCOMPARE(offered[0].icon, QMessageBox::Question);
    QCOMPARE(offered[0].title, QStringLiteral("Вопрос"));
    QCOMPARE(offered[0].text, QStringLiteral("Сохранить?"));
    QCOMPARE(offered[0].buttons, QMessageBox::Yes | QMessageBox::No);
    Messages::setAnswerer({});
    QVERIFY(QApplication::topLevelWidgets().isEmpty()); // nothing was shown
}

void TestMessages::answererPlansAndRejects()
{
    {
        ModalAnswerer answers;
        answers.expectBox(QStringLiteral("Вопрос"), QMessageBox::Yes);
        answers.expectBox(QStringLiteral("Ошибка"), QMessageBox::Yes); // a button the box lacks
        QVERIFY(Messages::question(nullptr, QStringLiteral("Вопрос"), QStringLiteral("Сохранить?")));
        QCOMPARE(Messages::show(nullptr, QMessageBox::Warning, QStringLiteral("Ошибка"), QStringLiteral("Нет файла")),
                 QMessageBox::NoButton);
        // Not planned: recorded as unexpected and answered as a rejected box is.
        QCOMPARE(Messages::show(nullptr, QMessageBox::Warning, QStringLiteral("Внимание"), QStringLiteral("Что-то")),
                 QMessageBox::NoButton);
        QCOMPARE(answers.pending(), 0);
        QCOMPARE(answers.unexpected().size(), 1);
        QCOMPARE(answers.unexpected()[0].text, QStringLiteral("Что-то"));
        QCOMPARE(answers.titles(), QStringList({"Вопрос", "Ошибка", "Внимание"}));
    }
    // The answerer gone, boxes are shown again: one answered from outside shows it was.
    QTimer click;
    connect(&click, &QTimer::timeout, [] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
            box->button(QMessageBox::Yes)->click();
    });
    click.start(10);
    QVERIFY(Messages::question(nullptr, QStringLiteral("Вопрос"), QStringLiteral("Показан?")));
}

QTEST_MAIN(TestMessages)
#include "tst_messages.moc"
