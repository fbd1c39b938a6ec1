/*
 * Defines each declared category; QtWarningMsg shows warnings and above by default and keeps debug
 * and info lines off.
 */
#include "data/logging.h"

Q_LOGGING_CATEGORY(lcApp, "tarveks.app", QtWarningMsg)
Q_LOGGING_CATEGORY(lcCatalogue, "tarveks.catalogue", QtWarningMsg)
Q_LOGGING_CATEGORY(lcOrders, "tarveks.orders", QtWarningMsg)
Q_LOGGING_CATEGORY(lcNet, "tarveks.net", QtWarningMsg)
Q_LOGGING_CATEGORY(lcSmtp, "tarveks.smtp", QtWarningMsg)
Q_LOGGING_CATEGORY(lcData, "tarveks.data", QtWarningMsg)
