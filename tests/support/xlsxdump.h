#pragma once
#include <QJsonObject>
#include <QString>
#include <QStringList>

// A workbook read back through openpyxl (tests/support/xlsx_dump.py under Debian's python).
class XlsxDump
{
public:
    // Reads `path`; on failure ok() is false and error() says why.
    explicit XlsxDump(const QString &path);

    bool ok() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }

    bool has(const QString &cell) const { return m_cells.contains(cell); }
    QJsonObject cell(const QString &cell) const { return m_cells.value(cell).toObject(); }
    QVariant value(const QString &cell) const;                   // null for an empty cell
    QString border(const QString &cell, const char *side) const; // "" for none
    QStringList merges() const;
    double width(const QString &column) const; // -1 when not set
    bool hidden(const QString &column) const;
    double height(int row) const; // -1 when not set
    QJsonObject page() const { return m_root.value(QStringLiteral("page")).toObject(); }
    int sheets() const { return m_root.value(QStringLiteral("sheets")).toInt(); }

private:
    QJsonObject m_root;
    QJsonObject m_cells;
    QString m_error;
};
