#include "data/databaseholder.h"

DatabaseHolder &DatabaseHolder::instance()
{
    static DatabaseHolder holder;
    return holder;
}

QSqlDatabase DatabaseHolder::catalogDb() const
{
    waitForCatalogWork();
    return m_catalogDb;
}

void DatabaseHolder::waitForCatalogWork() const
{
    if (m_catalogWork.valid())
        m_catalogWork.wait();
}
