/*
 * Runs xlsx_dump.py on a workbook and parses the JSON object it prints. The accessors read that
 * object: "cells" by cell name, "merges", "cols" by column, "rows" by row number, "page" and
 * "sheets". On any failure the constructor sets m_error and leaves the objects empty, so every
 * lookup returns its empty or -1 value.
 */
#include "xlsxdump.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

XlsxDump::XlsxDump(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(TESTS_SOURCE_DIR "/support/xlsx_dump.py"), path});
    // Waits up to two minutes; on failure, the script's stderr becomes the error.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        m_error = QStringLiteral("xlsx_dump.py failed: ") + QString::fromUtf8(p.readAllStandardError());
        return;
    }
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(p.readAllStandardOutput(), &err);
    // Output that is not a JSON object, including empty output, is an error carrying the parser's
    // message.
    if (!doc.isObject()) {
        m_error = QStringLiteral("bad JSON from xlsx_dump.py: ") + err.errorString();
        return;
    }
    m_root = doc.object();
    m_cells = m_root.value(QStringLiteral("cells")).toObject();
}

QVariant XlsxDump::value(const QString &c) const
{
    return cell(c).value(QStringLiteral("value")).toVariant();
}

QString XlsxDump::border(const QString &c, const char *side) const
{
    return cell(c).value(QStringLiteral("border")).toObject().value(QLatin1String(side)).toString();
}

QStringList XlsxDump::merges() const
{
    QStringList out;
    for (const QJsonValue &v : m_root.value(QStringLiteral("merges")).toArray())
        out << v.toString();
    return out;
}

double XlsxDump::width(const QString &column) const
{
    const QJsonObject c = m_root.value(QStringLiteral("cols")).toObject().value(column).toObject();
    // -1 both when the column has no width and when the value is not a number.
    return c.contains(QStringLiteral("width")) ? c.value(QStringLiteral("width")).toDouble(-1) : -1;
}

bool XlsxDump::hidden(const QString &column) const
{
    return m_root.value(QStringLiteral("cols"))
        .toObject()
        .value(column)
        .toObject()
        .value(QStringLiteral("hidden"))
        .toBool();
}

double XlsxDump::height(int row) const
{
    // Row heights are keyed by the row number as text, e.g. "3"; -1 when absent or not a number.
    return m_root.value(QStringLiteral("rows")).toObject().value(QString::number(row)).toDouble(-1);
}
