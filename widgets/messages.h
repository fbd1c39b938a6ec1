#pragma once
#include <QMessageBox>
#include <QString>

class QWidget;

// Every message box of the client goes through here: one look, one place for tests to find.
namespace Messages {

QMessageBox::StandardButton show(QWidget *parent, QMessageBox::Icon icon, const QString &title,
                                 const QString &text,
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
    return show(parent, QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No,
                QMessageBox::No)
           == QMessageBox::Yes;
}

// A notice with an information icon, no parent window and no title of its own that closes by
// itself after timeoutMs, or earlier by OK, Return or Escape. The text is shown as plain text.
void notice(const QString &text, int timeoutMs);

} // namespace Messages
