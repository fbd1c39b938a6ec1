#include "forms/partnerinfo.h"

#include "data/appdir.h"

#include <QDebug>
#include <QDir>
#include <QSettings>

namespace PartnerInfo {

QString group()
{
    return QStringLiteral("PartnerInfo");
}

const QStringList &keys()
{
    static const QStringList k{QStringLiteral("company"), QStringLiteral("last_name"), QStringLiteral("first_name"),
                               QStringLiteral("middle_name"), QStringLiteral("zip"), QStringLiteral("city"),
                               QStringLiteral("address"), QStringLiteral("phone"), QStringLiteral("email")};
    return k;
}

const QStringList &requiredKeys()
{
    static const QStringList k{QStringLiteral("last_name"), QStringLiteral("first_name"), QStringLiteral("zip"),
                               QStringLiteral("city"), QStringLiteral("address"), QStringLiteral("phone"),
                               QStringLiteral("email")};
    return k;
}

QString path()
{
    return AppDir::configFile();
}

QMap<QString, QString> load(const QString &file)
{
    QMap<QString, QString> values;
    QSettings settings(file, QSettings::IniFormat);
    settings.beginGroup(group());
    for (const QString &key : keys())
        values.insert(key, settings.value(key, QString()).toString());
    settings.endGroup();
    return values;
}

int countMissing(int set, const QString &file)
{
    QSettings settings(file, QSettings::IniFormat);
    settings.beginGroup(group());
    int count = set;
    for (const QString &key : requiredKeys()) {
        if (settings.value(key, QString()).toString().trimmed().isEmpty())
            ++count;
    }
    settings.endGroup();
    qDebug() << "partner check:" << count;
    return count;
}

bool save(const QMap<QString, QString> &values, QString *why, const QString &file)
{
    QSettings settings(file, QSettings::IniFormat);
    settings.beginGroup(group());
    for (const QString &key : keys())
        settings.setValue(key, values.value(key));
    settings.endGroup();
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        if (why)
            *why = QStringLiteral("Не удалось записать файл %1.\nПроверьте, что папка программы доступна для записи.")
                       .arg(QDir::toNativeSeparators(file));
        return false;
    }
    return true;
}

} // namespace PartnerInfo
