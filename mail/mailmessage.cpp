/*
 * Builds the wire text of a MIME multipart message and supplies the encoding helpers it uses.
 * build assembles each part with its own headers, the body and every attachment in line-broken
 * Base64, then asks boundaryFor for a boundary found in no part. Headers and parts are joined with
 * bare "\n"; only at the end are all line ends turned into CRLF and the whole text dot-stuffed, so
 * every helper can work with "\n" alone. Header values pass through headerText and attachment
 * names through filenameParameter, each picking a plain, quoted or encoded form from the
 * characters present.
 */
#include "mail/mailmessage.h"

#include <QRandomGenerator>
#include <QVector>

namespace MailMessage {
namespace {

// Accepts only space through tilde, so toLatin1 on such a value loses nothing; an empty value
// counts as plain and goes out unencoded.
bool isPlainHeaderText(const QString &value)
{
    for (const QChar c : value) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return false;
    }
    return true;
}

// Characters that may stand unquoted in a MIME parameter value.
bool isTokenChar(char c)
{
    // Whether char is signed or not, a byte of 0x80 or above fails one of these tests, so
    // non-ASCII never counts as a token character.
    if (c <= 0x20 || c >= 0x7f)
        return false;
    return !QByteArray("()<>@,;:\\\"/[]?=").contains(c);
}

// Characters that may stand unencoded in an extended (RFC 2231) parameter value.
bool isAttrChar(char c)
{
    // Any other byte, including each byte of a multi-byte UTF-8 character, is percent-encoded by
    // filenameParameter.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
           || QByteArray("!#$&+-.^_`|~").contains(c);
}

} // namespace

QByteArray toCrlf(const QByteArray &text)
{
    QByteArray out;
    out.reserve(text.size() + text.size() / 32 + 2);
    for (int i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        // A CRLF pair yields one CRLF because the following "\n" is skipped; for example
        // "a\r\nb\rc\n" becomes "a\r\nb\r\nc\r\n".
        if (c == '\r') {
            out += "\r\n";
            if (i + 1 < text.size() && text.at(i + 1) == '\n')
                ++i;
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

QByteArray dotStuff(const QByteArray &text)
{
    QByteArray out = text;
    // Only dots after CRLF are found, so the text must already be CRLF, which build ensures by
    // calling toCrlf first.
    out.replace("\r\n.", "\r\n..");
    // The first line has no CRLF before it and needs its own check.
    if (out.startsWith('.'))
        out.prepend('.');
    return out;
}

QByteArray headerText(const QString &value)
{
    if (isPlainHeaderText(value))
        return value.toLatin1();
    // Encoded words of at most 75 characters: "=?UTF-8?B?" + 60 Base64 characters + "?=",
    // each holding whole characters only.
    const int maxBytes = 45;
    QList<QByteArray> words;
    QByteArray chunk;
    const QVector<uint> codePoints = value.toUcs4();
    // Walking code points rather than UTF-16 units keeps a character whole: with two-byte letters
    // a word closes at 44 bytes, since a 23rd letter would make 46.
    for (const uint cp : codePoints) {
        const QByteArray bytes = QString::fromUcs4(&cp, 1).toUtf8();
        // A character is at most 4 bytes, so an empty chunk never overflows and no word comes out
        // empty.
        if (chunk.size() + bytes.size() > maxBytes) {
            words << chunk;
            chunk.clear();
        }
        chunk += bytes;
    }
    if (!chunk.isEmpty())
        words << chunk;
    QByteArray out;
    for (const QByteArray &w : words) {
        // build later turns "\n " into CRLF plus a space, a header continuation line.
        if (!out.isEmpty())
            out += "\n ";
        out += "=?UTF-8?B?" + w.toBase64() + "?=";
    }
    return out;
}

QByteArray filenameParameter(const QString &name)
{
    if (isPlainHeaderText(name)) {
        const QByteArray latin = name.toLatin1();
        // An empty name is not a token, so it goes out quoted as filename="".
        bool token = !latin.isEmpty();
        for (const char c : latin)
            token = token && isTokenChar(c);
        if (token)
            return "filename=" + latin;
        QByteArray quoted = latin;
        // Backslashes are doubled before quotes are escaped; in the other order the backslash
        // added before each quote would be doubled too.
        quoted.replace('\\', "\\\\").replace('"', "\\\"");
        return "filename=\"" + quoted + '"';
    }
    QByteArray out = "filename*=UTF-8''";
    const QByteArray utf8 = name.toUtf8();
    for (const char c : utf8) {
        if (isAttrChar(c)) {
            out += c;
        } else {
            out += '%';
            // The uchar cast keeps the byte positive: byte 0x0A gives "a", justified to "0a", then
            // "0A".
            out += QByteArray::number(uchar(c), 16).rightJustified(2, '0').toUpper();
        }
    }
    return out;
}

QByteArray base64Lines(const QByteArray &data)
{
    const QByteArray encoded = data.toBase64();
    QByteArray out;
    out.reserve(encoded.size() + encoded.size() / 76 + 1);
    // An empty input gives an empty output; no trailing "\n" is added, so callers append their
    // own.
    for (int i = 0; i < encoded.size(); i += 76) {
        if (i > 0)
            out += '\n';
        out += encoded.mid(i, 76);
    }
    return out;
}

QByteArray randomBoundary()
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray b = "=_";
    for (int i = 0; i < 28; ++i)
        b += alphabet[QRandomGenerator::system()->bounded(int(sizeof alphabet) - 1)];
    return b;
}

QByteArray boundaryFor(const QList<QByteArray> &parts, const std::function<QByteArray()> &candidate)
{
    for (;;) {
        const QByteArray b = candidate();
        bool clash = b.isEmpty();
        // Parts are searched with their headers, so the boundary also appears in no encoded file
        // name.
        for (const QByteArray &part : parts)
            clash = clash || part.contains(b);
        if (!clash)
            return b;
    }
}

QByteArray build(const QString &sender, const QString &recipient, const QString &subject, const QString &body,
                 const QList<Attachment> &attachments)
{
    // Each part with its headers. The text goes in Base64 like the files: no line of it can be
    // too long for a server, begin with a dot or look like a boundary.
    QList<QByteArray> parts;
    // The body becomes CRLF before Base64, so the decoded text carries CRLF line ends.
    parts << "Content-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: base64\n\n"
                 + base64Lines(toCrlf(body.toUtf8())) + '\n';
    for (const Attachment &a : attachments) {
        QByteArray part = "Content-Type: application/octet-stream";
        if (!isPlainHeaderText(a.fileName))
            part += "; name=\"" + headerText(a.fileName).replace("\n ", " ") + '"';
        part += "\nContent-Disposition: attachment; " + filenameParameter(a.fileName) + ";\n";
        part += "Content-Transfer-Encoding: base64\n\n";
        part += base64Lines(a.data);
        part += '\n';
        parts << part;
    }
    const QByteArray boundary = boundaryFor(parts);

    QByteArray text;
    text += "To: " + headerText(recipient) + '\n';
    text += "From: " + headerText(sender) + '\n';
    text += "Subject: " + headerText(subject) + '\n';
    text += "MIME-Version: 1.0\n";
    // The boundary is quoted because "=" is not a token character.
    text += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\n\n";
    for (const QByteArray &part : qAsConst(parts))
        text += "--" + boundary + '\n' + part;
    text += "--" + boundary + "--\n";
    // CRLF conversion must come first: dotStuff recognizes line starts only after CRLF.
    return dotStuff(toCrlf(text));
}

} // namespace MailMessage
