#pragma once
#include <QDialog>

// The catalogue picker: folder tree, product list with search, product pictures.
// Its parent is the order dialog, whose recieveData slot receives every picked product.
class sp_tovar : public QDialog
{
    Q_OBJECT
public:
    explicit sp_tovar(QWidget *parent = nullptr);
    ~sp_tovar() override;

signals:
    void sendData(QString tovar_id, QString tovar_name, double value, double price, QString searchd);
};
