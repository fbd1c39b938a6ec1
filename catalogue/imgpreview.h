#pragma once
#include <QDialog>

namespace Ui {
class ImgPreview;
}

// Shows one product picture at its own size, centred; a larger picture is cut at the edges.
class ImgPreview : public QDialog
{
    Q_OBJECT
public:
    explicit ImgPreview(const QString &path, QWidget *parent = nullptr);
    ~ImgPreview() override;

private slots:
    void on_closeButton_clicked();

private:
    Ui::ImgPreview *ui;
};
