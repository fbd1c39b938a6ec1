#include "order/amountinwords.h"

QString amountInWords(double n)
{
    Q_UNUSED(n)
    return QString();
}
