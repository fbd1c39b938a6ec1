#pragma once
#include <QString>

class QWidget;

// «О программе»: the program's name, version and the folder that holds its files.
namespace AboutBox {

QString text();
void show(QWidget *parent);

} // namespace AboutBox
