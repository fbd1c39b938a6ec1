#include "mail/mailmessage.h"

#include <QVector>

namespace MailMessage {
namespace {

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
    if (c <= 0x20 || c >= 0x7f)
        return false;
    return !QByteArray("()<>@,;:\\\"/[]?=").contains(c);
}

// Characters that may stand unencoded in an extended (RFC 2231) parameter value.
bool isAttrChar(char c)
{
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
    out.replace("\r\n.", "\r\n..");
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
    for (const uint cp : codePoints) {
        const QByteArray bytes = QString::fromUcs4(&cp, 1).toUtf8();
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
        bool token = !latin.isEmpty();
        for (const char c : latin)
            token = token && isTokenChar(c);
        if (token)
            return "filename=" + latin;
        QByteArray quoted = latin;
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
    for (int i = 0; i < encoded.size(); i += 76) {
        if (i > 0)
            out += '\n';
        out += encoded.mid(i, 76);
    }
    return out;
}

QByteArray build(const QString &sender, const QString &recipient, const QString &subject, const QString &body,
                 const QList<Attachment> &attachments)
{
    QByteArray text;
    text += "To: " + headerText(recipient) + '\n';
    text += "From: " + headerText(sender) + '\n';
    text += "Subject: " + headerText(subject) + '\n';
    text += "MIME-Version: 1.0\n";
    text += "Content-Type: multipart/mixed; boundary=frontier\n\n";
    text += "--frontier\n";
    text += "Content-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: 8bit\n\n";
    text += body.toUtf8();
    text += "\n\n";
    for (const Attachment &a : attachments) {
        text += "--frontier\n";
        text += "Content-Type: application/octet-stream";
        if (!isPlainHeaderText(a.fileName))
            text += "; name=\"" + headerText(a.fileName).replace("\n ", " ") + '"';
        text += "\nContent-Disposition: attachment; " + filenameParameter(a.fileName) + ";\n";
        text += "Content-Transfer-Encoding: base64\n\n";
        text += base64Lines(a.data);
        text += '\n';
    }
    text += "--frontier--\n";
    return dotStuff(toCrlf(text));
}

} // namespace MailMessage
