#pragma once
#include <QMessageBox>
#include <QString>

#include <functional>

class QWidget;

// Every message box of the client goes through here: one look, one place for tests to find.
namespace Messages {

QMessageBox::StandardButton show(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text,
                                 QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                 QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

inline void warning(QWidget *parent, const QString &title, const QString &text)
{
    show(parent, QMessageBox::Warning, title, text);
}
inline void information(QWidget *parent, const QString &title, const QString &text)
{
    show(parent, QMessageBox::Information, title, text);
}
// Yes / No, No by default; true for Yes.
inline bool question(QWidget *parent, const QString &title, const QString &text)
{
    return show(parent, QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
           == QMessageBox::Yes;
}

// Tests answer the boxes of show() before they are shown, so that nothing waits for a poll of the
// modal windows. A box answered this way is never shown and returns the given button at once.
struct Box
{
    QMessageBox::Icon icon;
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons;
};
// Every box of show() is first offered to the answerer: it returns true and sets *answer to
// answer the box, false to let it be shown. An empty function removes it.
using Answerer = std::function<bool(const Box &box, QMessageBox::StandardButton *answer)>;
void setAnswerer(Answerer answerer);
// The next box of show() answers `button` without being shown (before any answerer is asked).
void setNextAnswer(QMessageBox::StandardButton button);

// A notice with an information icon, no parent window and no title of its own that closes by
// itself after timeoutMs, or earlier by OK, Return or Escape. The text is shown as plain text.
void notice(const QString &text, int timeoutMs);

} // namespace Messages
