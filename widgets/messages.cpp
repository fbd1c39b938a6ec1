#include "widgets/messages.h"

#include <QTimer>

namespace Messages {

QMessageBox::StandardButton show(QWidget *parent, QMessageBox::Icon icon, const QString &title,
                                 const QString &text, QMessageBox::StandardButtons buttons,
                                 QMessageBox::StandardButton defaultButton)
{
    QMessageBox box(icon, title, text, buttons, parent);
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    return QMessageBox::StandardButton(box.exec());
}

void notice(const QString &text, int timeoutMs)
{
    QMessageBox box(QMessageBox::Information, QString(), text);
    box.setTextFormat(Qt::PlainText); // texts carry catalogue names, which are no markup
    QTimer::singleShot(timeoutMs, &box, &QMessageBox::close);
    box.exec();
}

} // namespace Messages
