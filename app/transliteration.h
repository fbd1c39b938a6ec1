#pragma once
#include <QString>

namespace Transliteration {

// Cyrillic letters to Latin text for web file names: "Ёлка" → "JOlka", "Щука" → "Wuka".
// An upper-case letter gives its text in upper case; every other character is kept as it is.
QString toLatin(const QString &text);

} // namespace Transliteration
