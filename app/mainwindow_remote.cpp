#include "app/mainwindow.h"
#include "data/logging.h"

#include "data/endpoints.h"
#include "widgets/messages.h"
#include "app/remotecatalogue.h"

// The window's API that nothing in the client calls yet (see mainwindow.h): the mail status and
// the remote catalogue listing. printZakaz, the third, lives beside the dispatch whose form it writes.

void MainWindow::mailSent(QString status)
{
    if (status == QLatin1String("Message sent"))
        Messages::warning(nullptr, QStringLiteral("Qt Simple SMTP client"), QStringLiteral("Message sent!\n\n"));
}

void MainWindow::connectDB()
{
    // The account data goes to the driver only, never to the debug output.
    const RemoteCatalogue::Result result =
        RemoteCatalogue::listCategories(Endpoints::mysqlHost(), Endpoints::mysqlPort, Endpoints::mysqlUser(),
                                        Endpoints::mysqlPassword(), QString::fromLatin1(Endpoints::mysqlDatabase));
    if (!result.connected) {
        qCDebug(lcNet) << "Database error connect" << result.error;
        return;
    }
    if (!result.ok) {
        qCDebug(lcNet) << "Database error query" << result.error;
        return;
    }
    for (const QString &name : result.names)
        qCDebug(lcNet).noquote() << name;
}
