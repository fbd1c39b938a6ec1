/*
 * Test helpers for the order dialog and its SQLite file. OrdersDbFixture writes the orders file
 * into a temporary folder, opens it as the connection named "dbuser" and hands it to
 * DatabaseHolder; its destructor undoes each step in reverse. OrderDialogDriver creates and shows
 * a doc_zakaz for an order id and finds its widgets by object name. It reads order lines from the
 * table view's model and skips rows whose vertical header reads "!".
 */
#include "orderdialogdriver.h"

#include "data/databaseholder.h"
#include "order/doc_zakaz.h"
#include "testaccess.h"

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QDateEdit>
#include <QSpinBox>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QToolButton>
#include <QtTest>

OrdersDbFixture::OrdersDbFixture(const QList<OrderHeader> &headers, const QList<OrderRow> &lines)
{
    // Failures only warn; callers can check isOpen() or the data they query.
    if (!Fixtures::writeOrders(file(), headers, lines))
        qWarning() << "orders fixture not written";
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("dbuser"));
    m_db.setDatabaseName(file());
    if (!m_db.open())
        qWarning() << "orders fixture not opened" << m_db.lastError().text();
    DatabaseHolder::instance().setUserDb(m_db);
}

OrdersDbFixture::~OrdersDbFixture()
{
    // Every handle to the connection is dropped before removeDatabase, which Qt expects once no
    // QSqlDatabase copy still uses the connection.
    DatabaseHolder::instance().setUserDb(QSqlDatabase());
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("dbuser"));
}

bool OrdersDbFixture::exec(const QString &sql)
{
    QSqlQuery q(m_db);
    if (q.exec(sql))
        return true;
    qWarning() << "fixture SQL failed:" << sql << q.lastError().text();
    return false;
}

bool OrdersDbFixture::addLines(const QList<OrderRow> &lines)
{
    // All lines go in one transaction, and a statement is prepared once for all of them. The first
    // failing row rolls the whole batch back, so either every line is added or none is.
    if (!m_db.transaction())
        return false;
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("INSERT INTO orders_t VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0)"));
    for (const OrderRow &l : lines) {
        // Bind order must follow the column order of orders_t; the ninth column is always 0.
        for (const QVariant &v : QVariantList{l.id, l.parentid, l.tovar, l.naimen, l.kolvo, l.cena, l.summa, l.sortd})
            q.addBindValue(v);
        if (!q.exec()) {
            qWarning() << "fixture line not written:" << q.lastError().text();
            m_db.rollback();
            return false;
        }
    }
    return m_db.commit();
}

// The dialog has no parent. The QPointer becomes null if the dialog deletes itself, and deleting
// null in the destructor then does nothing.
OrderDialogDriver::OrderDialogDriver(int id) : m_dialog(new doc_zakaz(id, nullptr))
{
    m_dialog->show();
}

OrderDialogDriver::~OrderDialogDriver()
{
    delete m_dialog.data();
}

bool OrderDialogDriver::isOpen() const
{
    return m_dialog && m_dialog->isVisible();
}

QToolButton *OrderDialogDriver::button(const char *name) const
{
    // Null once the dialog is gone, which click() reports as a failure.
    return m_dialog ? m_dialog->findChild<QToolButton *>(QString::fromLatin1(name)) : nullptr;
}

QSpinBox *OrderDialogDriver::number() const
{
    return m_dialog->findChild<QSpinBox *>(QStringLiteral("spinBox"));
}

QDateEdit *OrderDialogDriver::date() const
{
    return m_dialog->findChild<QDateEdit *>(QStringLiteral("dateEdit"));
}

QCheckBox *OrderDialogDriver::sent() const
{
    return m_dialog->findChild<QCheckBox *>(QStringLiteral("sendStatusBox"));
}

QTableView *OrderDialogDriver::view() const
{
    return m_dialog->findChild<QTableView *>(QStringLiteral("tableView"));
}

QAbstractItemModel *OrderDialogDriver::lines() const
{
    return view()->model();
}

void OrderDialogDriver::click(const char *name)
{
    QToolButton *b = button(name);
    // QVERIFY2 inside this helper returns only from the helper; the failure is still recorded
    // against the running test.
    QVERIFY2(b, name);
    b->click();
}

void OrderDialogDriver::receive(const QString &code, const QString &name, double quantity, double price,
                                const QString &sortd)
{
    QVERIFY(m_dialog);
    TestAccess::recieveData(m_dialog, code, name, quantity, price, sortd);
}

QString OrderDialogDriver::money(double n)
{
    return TestAccess::money(m_dialog, n);
}

bool OrderDialogDriver::isRemoved(int row) const
{
    // The model marks a removed line with "!" in its vertical header.
    return lines()->headerData(row, Qt::Vertical).toString() == QLatin1String("!");
}

int OrderDialogDriver::lineCount() const
{
    int n = 0;
    for (int row = 0; row < lines()->rowCount(); ++row)
        if (!isRemoved(row))
            ++n;
    return n;
}

int OrderDialogDriver::rowOf(const QString &code) const
{
    for (int row = 0; row < lines()->rowCount(); ++row)
        if (!isRemoved(row) && lines()->index(row, 2).data().toString() == code)
            return row;
    return -1;
}

QVariant OrderDialogDriver::cell(const QString &code, int column) const
{
    const int row = rowOf(code);
    // An invalid QVariant when no line has that code.
    return row < 0 ? QVariant() : lines()->index(row, column).data();
}
