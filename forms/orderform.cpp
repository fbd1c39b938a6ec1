#include "forms/orderform.h"

namespace OrderForm {

bool write(const QString &, Variant, const QString &, const QString &, const QAbstractItemModel &, QString *why)
{
    if (why)
        *why = QStringLiteral("не реализовано");
    return false;
}

} // namespace OrderForm
