#pragma once
#include <QLoggingCategory>

// The client's diagnostic output, one category per subsystem. Debug and info lines are off unless
// switched on, e.g. QT_LOGGING_RULES="tarveks.*.debug=true" or "tarveks.smtp.debug=true";
// warnings are shown. Secrets never go into a log line (Endpoints::scrubSecrets).
Q_DECLARE_LOGGING_CATEGORY(lcApp)       // tarveks.app: start-up and the main window
Q_DECLARE_LOGGING_CATEGORY(lcCatalogue) // tarveks.catalogue: download, clean-up, picker, pictures
Q_DECLARE_LOGGING_CATEGORY(lcOrders)    // tarveks.orders: the order dialog, the order form, dispatch
Q_DECLARE_LOGGING_CATEGORY(lcNet)       // tarveks.net: uploads and the remote catalogue listing
Q_DECLARE_LOGGING_CATEGORY(lcSmtp)      // tarveks.smtp: the SMTP conversation
Q_DECLARE_LOGGING_CATEGORY(lcData)      // tarveks.data: the local databases and settings files
