// Any bytes as an .xlsx workbook: the reader refuses or reads them, within its budget, and never
// crashes, reads out of bounds or recurses without end.
#include "order/xlsxreader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    QList<LineSource::Row> rows;
    QString why;
    bool tooLarge = false;
    if (XlsxReader::readFirstSheet(bytes, LineSource::maxColumns, &rows, &why, &tooLarge)) {
        if (rows.size() > LineSource::maxRows)
            __builtin_trap();
        LineSource::entries(rows);
    } else if (why.isEmpty()) {
        __builtin_trap(); // a refusal always says why
    }
    return 0;
}
