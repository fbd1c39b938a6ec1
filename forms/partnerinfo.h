#pragma once
#include <QMap>
#include <QString>
#include <QStringList>

// The partner's details: group PartnerInfo of config.ini in the application directory.
// Every reader and writer uses these names.
namespace PartnerInfo {

QString group();                   // "PartnerInfo"
const QStringList &keys();         // the nine keys, in the order of the form
const QStringList &requiredKeys(); // the seven that must be filled
QString path();                    // application directory + "/config.ini"

// Values as stored (untrimmed); a missing key reads as an empty text.
QMap<QString, QString> load(const QString &file = path());
// `set` plus the number of required keys whose trimmed value is empty.
int countMissing(int set = 0, const QString &file = path());
// Stores every key (also empty ones) as given; false with a Russian reason when the file
// cannot be written.
bool save(const QMap<QString, QString> &values, QString *why = nullptr, const QString &file = path());

} // namespace PartnerInfo
