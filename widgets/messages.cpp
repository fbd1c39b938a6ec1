#include "widgets/messages.h"

#include <QAbstractButton>
#include <QTimer>
#include <QWindow>
#include <utility>

namespace Messages {

namespace {
Answerer &answerer()
{
    static Answerer instance;
    return instance;
}
QMessageBox::StandardButton nextAnswer = QMessageBox::NoButton;
} // namespace

void setAnswerer(Answerer a)
{
    answerer() = std::move(a);
}

void setNextAnswer(QMessageBox::StandardButton button)
{
    nextAnswer = button;
}

QMessageBox::StandardButton show(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text,
                                 QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
    if (nextAnswer != QMessageBox::NoButton)
        return std::exchange(nextAnswer, QMessageBox::NoButton);
    QMessageBox::StandardButton answer = QMessageBox::NoButton;
    if (answerer() && answerer()({icon, title, text, buttons}, &answer))
        return answer;

    QMessageBox box(icon, title, text, buttons, parent);
    // Russian button texts also where Qt's own translations are not installed.
    const std::pair<QMessageBox::StandardButton, const char *> russian[] = {
        {QMessageBox::Yes, "Да"}, {QMessageBox::No, "Нет"}, {QMessageBox::Cancel, "Отмена"}};
    for (const auto &b : russian)
        if (QAbstractButton *button = box.button(b.first))
            button->setText(QString::fromUtf8(b.second));
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    return QMessageBox::StandardButton(box.exec());
}

void notice(const QString &text, int timeoutMs)
{
    QMessageBox box(QMessageBox::Information, QString(), text);
    box.setTextFormat(Qt::PlainText); // texts carry catalogue names, which are no markup
    // No title of its own; without an application display name the title bar would show the
    // executable's name instead, so the native window alone is named after the program.
    box.winId();
    if (QWindow *native = box.windowHandle())
        native->setTitle(QStringLiteral("Тарвекс Заказ"));
    QTimer::singleShot(timeoutMs, &box, &QMessageBox::close);
    box.exec();
}

} // namespace Messages
