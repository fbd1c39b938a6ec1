/*
 * Dialog for the partner's details: each PartnerInfo key's stored value fills the line edit named
 * after it, and OK saves them all, checks the required ones and closes only when both pass.
 */
#include "forms/authform.h"

#include "widgets/messages.h"
#include "forms/partnerinfo.h"
#include "ui_authform.h"

#include <QLineEdit>

authform::authform(QWidget *parent) : QDialog(parent), ui(new Ui::authform)
{
    ui->setupUi(this);
    // Runs after setupUi, because the line edits it fills are created there.
    loadSettings();
}

authform::~authform()
{
    delete ui;
}

void authform::on_closeButton_clicked()
{
    close();
}

void authform::on_okButton_clicked()
{
    QMap<QString, QString> values;
    for (const QString &key : PartnerInfo::keys())
        values.insert(key, findChild<QLineEdit *>(key + QStringLiteral("Edit"))->text());
    QString why;
    if (!PartnerInfo::save(values, &why)) {
        // Nothing is lost: the entered values stay in the form.
        Messages::warning(this, QStringLiteral("Ошибка сохранения"), why);
        return;
    }
    // The check reads the file just saved, so incomplete details are still stored; the dialog
    // stays open until every required key is filled.
    if (validate_partner(0) != 0) {
        Messages::information(this, QStringLiteral("Ошибка создания"), QStringLiteral("Не заполены необходимые поля!"));
        return;
    }
    close();
}

void authform::loadSettings()
{
    const QMap<QString, QString> values = PartnerInfo::load();
    for (const QString &key : PartnerInfo::keys())
        findChild<QLineEdit *>(key + QStringLiteral("Edit"))->setText(values.value(key));
}

int authform::validate_partner(int set)
{
    return PartnerInfo::countMissing(set);
}
