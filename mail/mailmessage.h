#pragma once
#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

// The text of one e-mail message with file attachments, as it goes over the wire after DATA:
// MIME multipart with a random boundary that occurs in no part, the text in UTF-8 and, like the
// attachments, in Base64 (so no line exceeds 76 characters whatever the text holds).
namespace MailMessage {

struct Attachment
{
    QString fileName; // announced name, without any directory
    QByteArray data;
};

// The whole message: every line ends with CRLF and every line that begins with "." carries a
// second dot, so it can be written after DATA as it is (followed by the terminating ".").
QByteArray build(const QString &sender, const QString &recipient, const QString &subject, const QString &body,
                 const QList<Attachment> &attachments);

// A random boundary ("=_" and 28 letters and digits: "=_" never occurs in Base64).
QByteArray randomBoundary();
// The first candidate that is not empty and occurs in none of the parts.
QByteArray boundaryFor(const QList<QByteArray> &parts, const std::function<QByteArray()> &candidate = randomBoundary);

// Line ends of any kind ("\r\n", "\n", a lone "\r") become "\r\n".
QByteArray toCrlf(const QByteArray &text);
// Doubles the dot at the start of every line of a CRLF text.
QByteArray dotStuff(const QByteArray &text);
// A header value: printable ASCII as it is, anything else as UTF-8 encoded words folded onto
// continuation lines ("\n " between words).
QByteArray headerText(const QString &value);
// The Content-Disposition parameter announcing a file name (filename=..., quoted or in the
// UTF-8 parameter form as the name needs).
QByteArray filenameParameter(const QString &name);
// Base64 broken into lines of at most 76 characters, joined by "\n".
QByteArray base64Lines(const QByteArray &data);

} // namespace MailMessage
