#include "data/databaseholder.h"

DatabaseHolder &DatabaseHolder::instance()
{
    static DatabaseHolder holder;
    return holder;
}

void DatabaseHolder::setCatalogWork(const CatalogueUpdate::Preparation &work)
{
    m_catalogWork = work;
    ++m_workGeneration;
}

void DatabaseHolder::prepareCatalogue(const QString &path)
{
    const int generation = m_workGeneration + 1;
    CatalogueReadiness *readiness = &m_readiness; // lives as long as the process
    // The worker's last act is to post the news to the window's thread. There the work is over,
    // or ends within microseconds (the worker is returning), unless a newer work has replaced it:
    // that one posts its own news.
    setCatalogWork(CatalogueUpdate::prepareInBackground(path, [readiness, generation] {
        QMetaObject::invokeMethod(
            readiness,
            [readiness, generation] {
                DatabaseHolder &holder = DatabaseHolder::instance();
                if (holder.m_workGeneration != generation)
                    return;
                holder.waitForCatalogWork();
                emit readiness->ready();
            },
            Qt::QueuedConnection);
    }));
}
