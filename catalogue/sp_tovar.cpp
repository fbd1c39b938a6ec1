#include "catalogue/sp_tovar.h"

sp_tovar::sp_tovar(QWidget *parent) : QDialog(parent)
{
    connect(this, SIGNAL(sendData(QString, QString, double, double, QString)), parent,
            SLOT(recieveData(QString, QString, double, double, QString)));
}

sp_tovar::~sp_tovar() = default;
