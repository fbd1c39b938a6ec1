#include "catalogue/imgpreview.h"

#include "ui_imgpreview.h"

#include <QImage>
#include <QPixmap>

ImgPreview::ImgPreview(const QString &path, QWidget *parent) : QDialog(parent), ui(new Ui::ImgPreview)
{
    ui->setupUi(this);
    // The label keeps its own size: a picture larger than it is cut, never scaled or scrolled.
    ui->label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    const QImage image(path);
    ui->label->setPixmap(QPixmap::fromImage(image));
}

ImgPreview::~ImgPreview()
{
    delete ui;
}

void ImgPreview::on_closeButton_clicked()
{
    close();
}
