#include "forms/partnerinfo.h"
#include "data/logging.h"

#include "data/appdir.h"

#include <QDir>
#include <QSettings>

#include <memory>

namespace PartnerInfo {

QString group()
{
    return QStringLiteral("PartnerInfo");
}

const QStringList &keys()
{
    static const QStringList k{QStringLiteral("company"),     QStringLiteral("last_name"), QStringLiteral("first_name"),
                               QStringLiteral("middle_name"), QStringLiteral("zip"),       QStringLiteral("city"),
                               QStringLiteral("address"),     QStringLiteral("phone"),     QStringLiteral("email")};
    return k;
}

const QStringList &requiredKeys()
{
    static const QStringList k{QStringLiteral("last_name"), QStringLiteral("first_name"), QStringLiteral("zip"),
                               QStringLiteral("city"),      QStringLiteral("address"),    QStringLiteral("phone"),
                               QStringLiteral("email")};
    return k;
}

QString path()
{
    return AppDir::configFile();
}

namespace {

// The file is read and written as UTF-8, so that one edited by hand reads as written; files the
// client wrote before (non-Latin letters as \x escapes) read the same.
std::unique_ptr<QSettings> open(const QString &file)
{
    auto settings = std::make_unique<QSettings>(file, QSettings::IniFormat);
    settings->setIniCodec("UTF-8");
    settings->beginGroup(group());
    return settings;
}

// An unquoted value with a comma reads as a list: it is the text as written.
QString text(const QSettings &settings, const QString &key)
{
    const QVariant v = settings.value(key, QString());
    if (v.type() == QVariant::StringList)
        return v.toStringList().join(QStringLiteral(", "));
    return v.toString();
}

} // namespace

QMap<QString, QString> load(const QString &file)
{
    QMap<QString, QString> values;
    const auto settings = open(file);
    for (const QString &key : keys())
        values.insert(key, text(*settings, key));
    return values;
}

int countMissing(int set, const QString &file)
{
    const auto settings = open(file);
    int count = set;
    for (const QString &key : requiredKeys()) {
        if (text(*settings, key).trimmed().isEmpty())
            ++count;
    }
    qCDebug(lcData) << "partner check:" << count;
    return count;
}

bool save(const QMap<QString, QString> &values, QString *why, const QString &file)
{
    const auto settings = open(file);
    for (const QString &key : keys())
        settings->setValue(key, values.value(key));
    settings->endGroup();
    settings->sync();
    // Lines QSettings could not parse give FormatError although the file was written anew;
    // only a failed write is one.
    if (settings->status() == QSettings::AccessError) {
        if (why)
            *why = QStringLiteral("Не удалось записать файл %1.\nПроверьте, что папка программы доступна для записи.")
                       .arg(QDir::toNativeSeparators(file));
        return false;
    }
    return true;
}

} // namespace PartnerInfo
