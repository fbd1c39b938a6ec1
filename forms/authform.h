#pragma once
#include <QDialog>

namespace Ui {
class authform;
}

// The partner details form: nine fields kept in config.ini, group PartnerInfo.
class authform : public QDialog
{
    Q_OBJECT
public:
    explicit authform(QWidget *parent = nullptr);
    ~authform() override;

private slots:
    void on_closeButton_clicked();
    void on_okButton_clicked();
    void loadSettings();
    int validate_partner(int set);

private:
    Ui::authform *ui;
};
