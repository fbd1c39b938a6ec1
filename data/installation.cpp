/*
 * Gives this installation a lasting id. id() reads the id file in the data folder and accepts its
 * content only when it is exactly 12 lowercase hex digits. Otherwise it makes a new id and writes
 * it back in one step through QSaveFile. uploadBaseName only joins the parts.
 */
#include "data/installation.h"

#include "data/logging.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUuid>

namespace Installation {
namespace {

const QString kFileName = QStringLiteral("installation-id");

bool valid(const QString &id)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{12}$"));
    return pattern.match(id).hasMatch();
}

QString freshId()
{
    // Id128 gives 32 lowercase hex digits without braces or dashes; the first 12 of them pass
    // valid().
    return QUuid::createUuid().toString(QUuid::Id128).left(12);
}

} // namespace

QString id(const QString &dataDir)
{
    const QString path = QDir(dataDir).filePath(kFileName);
    QFile f(path);
    if (f.open(QIODevice::ReadOnly)) {
        // At most 64 bytes are read, and surrounding whitespace such as the written newline is
        // dropped before the check.
        const QString kept = QString::fromLatin1(f.read(64)).trimmed();
        if (valid(kept))
            return kept;
        qCWarning(lcOrders) << "installation id file holds no id: a new one is made";
    }
    const QString made = freshId();
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(made.toLatin1() + '\n') < 0 || !out.commit())
        qCWarning(lcOrders).noquote() << "installation id not kept in" << QDir::toNativeSeparators(path) << ":"
                                      << out.errorString();
    return made;
}

QString uploadBaseName(const QString &stamp, const QString &installationId, int orderId)
{
    return QStringLiteral("zakaz-") + stamp + QLatin1Char('-') + installationId + QLatin1Char('-')
           + QString::number(orderId);
}

} // namespace Installation
