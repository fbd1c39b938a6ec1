#pragma once
#include <QDate>
#include <QList>
#include <QMap>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>

// A temporary application directory with its tmp folder; AppDir points at it while it lives.
class TempAppDir
{
public:
    TempAppDir();
    ~TempAppDir();
    QString path() const { return m_dir.path(); }
    QString file(const QString &name) const { return m_dir.path() + QLatin1Char('/') + name; }

private:
    QTemporaryDir m_dir;
};

struct CatalogueRow
{
    QString id;
    QString parentid;
    QString descr;
    double price = 0;
    double avail = 0;
    QString searchd;
    int isfolder = 0;
};
inline CatalogueRow folder(const QString &id, const QString &parent, const QString &name)
{
    return {id, parent, name, 0, 0, name.toLower(), 1};
}
inline CatalogueRow product(const QString &id, const QString &parent, const QString &name, double price,
                            double avail = 10)
{
    return {id, parent, name, price, avail, name.toLower(), 0};
}

struct OrderHeader
{
    int id;
    QDate date;
    int status;
};
struct OrderRow
{
    int id;
    int parentid;
    QString tovar;
    QString naimen;
    double kolvo;
    double cena;
    double summa;
    QString sortd;
};

namespace Fixtures {

// Writes a catalogue file with table items holding the rows (replacing the file).
bool writeCatalogue(const QString &path, const QList<CatalogueRow> &rows);
// Writes an orders file with both tables holding the given rows (replacing the file).
bool writeOrders(const QString &path, const QList<OrderHeader> &headers, const QList<OrderRow> &lines = {});
// Runs a query on an SQLite file through a private connection; rows as lists of values.
QList<QVariantList> query(const QString &path, const QString &sql);

// Writes group PartnerInfo of config.ini with the given keys.
void writeConfig(const QString &path, const QMap<QString, QString> &values);
QMap<QString, QString> completePartner();

// Sets a file's modification time.
bool setModified(const QString &path, const QDateTime &when);

} // namespace Fixtures
