#pragma once
#include "app/mainwindow.h"

#include <QElapsedTimer>
#include <QtTest>

// The catalogue fetch that the window started (at its start, «Обновить базу данных», a stale
// copy's fetch) has ended and what it reported has been shown (a box is answered meanwhile).
inline bool catalogueSettled(MainWindow &w, int timeoutMs = 60000)
{
    QElapsedTimer clock;
    clock.start();
    while (w.catalogueSync() && w.catalogueSync()->isRunning()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QTest::qWait(10);
    }
    return true;
}
