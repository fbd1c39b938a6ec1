#include "data/databaseholder.h"

DatabaseHolder &DatabaseHolder::instance()
{
    static DatabaseHolder holder;
    return holder;
}
