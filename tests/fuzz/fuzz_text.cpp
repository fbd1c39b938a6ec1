// Any bytes as a pasted text or a CSV file: decoded, split into rows within the budget and the
// code and quantity columns picked, never crashing or reading out of bounds.
#include "order/linesource.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    QList<LineSource::Row> rows;
    QString why;
    if (LineSource::parseText(LineSource::decodeText(bytes), &rows, &why)) {
        if (rows.size() > LineSource::maxRows)
            __builtin_trap();
        for (const LineSource::Row &row : rows)
            if (row.cells.size() > LineSource::maxColumns)
                __builtin_trap();
        LineSource::entries(rows);
    } else if (why.isEmpty()) {
        __builtin_trap();
    }
    return 0;
}
