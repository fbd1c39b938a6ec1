#pragma once
#include <QString>

// A money amount in Russian words: rubles in words, kopecks as two digits, e.g.
// "Две тысячи два рубля, 22 копейки ".
QString amountInWords(double n);
