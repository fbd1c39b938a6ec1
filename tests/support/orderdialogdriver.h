#pragma once
#include "fixtures.h"
#include "order/doc_zakaz.h"

#include <QApplication>
#include <QList>
#include <QPointer>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>

#include <functional>

class QAbstractItemModel;
class QCheckBox;
class QDateEdit;
class QSpinBox;
class QTableView;
class QToolButton;

// Acts once on the order dialog when it runs modally.
class DialogAction : public QObject
{
public:
    explicit DialogAction(std::function<void(doc_zakaz *)> action) : m_action(std::move(action))
    {
        m_timer.setInterval(20);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto *dialog = qobject_cast<doc_zakaz *>(QApplication::activeModalWidget());
            if (!dialog || m_done)
                return;
            m_done = true;
            titles << dialog->windowTitle();
            m_action(dialog);
        });
        m_timer.start();
    }
    QStringList titles;

private:
    std::function<void(doc_zakaz *)> m_action;
    QTimer m_timer;
    bool m_done = false;
};

// An orders file in a temporary application directory, open as the "dbuser" connection and
// handed to DatabaseHolder, as the main window does at start.
class OrdersDbFixture
{
public:
    explicit OrdersDbFixture(const QList<OrderHeader> &headers = {}, const QList<OrderRow> &lines = {});
    ~OrdersDbFixture();
    OrdersDbFixture(const OrdersDbFixture &) = delete;
    OrdersDbFixture &operator=(const OrdersDbFixture &) = delete;

    bool isOpen() const { return m_db.isOpen(); }
    QString file() const { return m_dir.file(QStringLiteral("dbuser.sqlite")); }
    const TempAppDir &dir() const { return m_dir; }
    // Reads through a private connection, as another program would see the file.
    QList<QVariantList> query(const QString &sql) const { return Fixtures::query(file(), sql); }
    // Runs a statement on the "dbuser" connection; false (with a warning) when it fails.
    bool exec(const QString &sql);
    // Adds many lines in one transaction (one commit instead of one per line).
    bool addLines(const QList<OrderRow> &lines);

private:
    TempAppDir m_dir;
    QSqlDatabase m_db;
};

// The real order dialog shown offscreen; its private slots are reached through the meta-object
// and its buttons by their object names.
class OrderDialogDriver
{
public:
    explicit OrderDialogDriver(int id);
    ~OrderDialogDriver();
    OrderDialogDriver(const OrderDialogDriver &) = delete;
    OrderDialogDriver &operator=(const OrderDialogDriver &) = delete;

    doc_zakaz *dialog() const { return m_dialog; }
    // Shown and not yet closed (closing hides the dialog and schedules its deletion).
    bool isOpen() const;
    QToolButton *button(const char *name) const;
    QSpinBox *number() const;
    QDateEdit *date() const;
    QCheckBox *sent() const;
    QTableView *view() const;
    QAbstractItemModel *lines() const;

    void click(const char *name);
    void receive(const QString &code, const QString &name, double quantity, double price, const QString &sortd);
    QString money(double n);
    // Rows as the view's model holds them, rows marked as removed left out.
    int lineCount() const;
    int rowOf(const QString &code) const; // -1 when absent
    QVariant cell(const QString &code, int column) const;
    bool isRemoved(int row) const;

private:
    QPointer<doc_zakaz> m_dialog;
};
