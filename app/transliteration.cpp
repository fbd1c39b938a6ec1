/*
 * Converts text letter by letter through a Cyrillic-to-Latin table that is built once, on first
 * use, and shared by every later call; each character is looked up in lower case, and characters
 * not in the table are copied unchanged.
 */
#include "app/transliteration.h"

#include <QHash>

namespace Transliteration {
namespace {

const QHash<QChar, QString> &table()
{
    // A function-local static, so the table is built only on the first call, even when threads
    // race to it.
    static const QHash<QChar, QString> t = [] {
        const struct
        {
            char16_t letter;
            const char *text;
        } rows[] = {
            {u'а', "a"},  {u'б', "b"},  {u'в', "v"}, {u'г', "g"},  {u'д', "d"}, {u'е', "e"}, {u'ё', "jo"}, {u'ж', "zh"},
            {u'з', "z"},  {u'и', "i"},  {u'й', "j"}, {u'к', "k"},  {u'л', "l"}, {u'м', "m"}, {u'н', "n"},  {u'о', "o"},
            {u'п', "p"},  {u'р', "r"},  {u'с', "s"}, {u'т', "t"},  {u'у', "u"}, {u'ф', "f"}, {u'х', "h"},  {u'ц', "c"},
            {u'ч', "ch"}, {u'ш', "sh"}, {u'щ', "w"}, {u'ъ', "#"},  {u'ы', "y"}, {u'ь', "'"}, {u'э', "e"},  {u'ю', "ju"},
            {u'я', "ja"}, {u'є', "je"}, {u'і', "i"}, {u'ї', "i'"},
        };
        QHash<QChar, QString> h;
        for (const auto &r : rows)
            h.insert(QChar(r.letter), QString::fromLatin1(r.text));
        return h;
    }();
    return t;
}

} // namespace

QString toLatin(const QString &text)
{
    QString out;
    // No table text is longer than two characters, so the output always fits this reserve.
    out.reserve(text.size() * 2);
    for (const QChar ch : text) {
        const QChar lower = ch.toLower();
        const auto it = table().constFind(lower);
        if (it == table().constEnd())
            out.append(ch);
        else
            out.append(lower == ch ? it.value() : it.value().toUpper());
    }
    return out;
}

} // namespace Transliteration
