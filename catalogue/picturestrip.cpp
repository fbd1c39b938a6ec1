#include "catalogue/picturestrip.h"
#include "data/logging.h"

#include "catalogue/imgpreview.h"
#include "catalogue/productpictures.h"

#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QToolButton>

PictureStrip::PictureStrip(QWidget *owner, const QVector<QToolButton *> &buttons)
    : QObject(owner), m_owner(owner), m_buttons(buttons)
{
}

void PictureStrip::hideAll()
{
    for (QToolButton *b : qAsConst(m_buttons))
        b->hide();
    if (m_strip)
        m_strip->hide();
}

void PictureStrip::setStrip(QWidget *strip)
{
    m_strip = strip;
}

void PictureStrip::abandon()
{
    abandonPictures();
    abandonPreview();
}

void PictureStrip::abandonPictures()
{
    ++m_pictureRun;
    if (m_pictureFetch)
        m_pictureFetch->abort();
}

void PictureStrip::abandonPreview()
{
    ++m_previewRun;
    if (m_previewFetch)
        m_previewFetch->abort();
}

HttpFetch::Result PictureStrip::fetch(const QUrl &url, const QString &filePath,
                                      QPointer<HttpFetch> PictureStrip::*slot)
{
    // The transfer lives on this stack frame, not in the strip: the strip may be destroyed
    // while run() waits, and must then not be touched again.
    HttpFetch transfer(url, filePath, ProductPictures::stallTimeoutMs());
    this->*slot = &transfer;
    QPointer<PictureStrip> self(this);
    const HttpFetch::Result result = transfer.run();
    if (self && this->*slot == &transfer)
        this->*slot = nullptr;
    if (!result.ok)
        qCDebug(lcCatalogue) << "picture" << url.toString() << "not fetched:" << result.errorText;
    return result;
}

bool PictureStrip::download(const QUrl &url, const QString &dir)
{
    const QString name = url.fileName(QUrl::FullyDecoded);
    if (name.isEmpty())
        return false;
    const QString file = dir + QLatin1Char('/') + name;
    const HttpFetch::Result r = fetch(url, file, &PictureStrip::m_previewFetch);
    return r.ok && QFileInfo(file).size() >= ProductPictures::minimumBytes;
}

void PictureStrip::showProduct(const QString &productId)
{
    abandon();
    hideAll();
    ProductPictures::clearCache();
    // The sequence waits for its transfers; it starts from the event loop, not from inside the
    // view's mouse handling, so that closing the picker meanwhile leaves no widget code of it
    // on the stack.
    const int run = m_pictureRun;
    QMetaObject::invokeMethod(this, [this, run, productId] { showPictures(run, productId); }, Qt::QueuedConnection);
}

void PictureStrip::showPictures(int run, const QString &productId)
{
    QPointer<PictureStrip> self(this);
    for (int n = 0; n < ProductPictures::count && n < m_buttons.size(); ++n) {
        if (run != m_pictureRun)
            return;
        const QString name = ProductPictures::pictureName(productId, n);
        const QString file = ProductPictures::cacheFile(name);
        const HttpFetch::Result r = fetch(ProductPictures::url(name), file, &PictureStrip::m_pictureFetch);
        if (!self || run != m_pictureRun)
            return; // closed, or another product clicked while the transfer waited
        // An error page or a transfer that stalled is no picture, whatever its length.
        if (!r.ok || QFileInfo(file).size() < ProductPictures::minimumBytes)
            continue;
        // A file that does not decode is no picture either: no button shows a bare name.
        const QImage image(file);
        if (image.isNull())
            continue;
        QToolButton *button = m_buttons[n];
        button->setText(name);
        button->setIcon(QIcon(QPixmap::fromImage(image)));
        button->show();
        if (m_strip)
            m_strip->show();
    }
}

void PictureStrip::openPreview(const QString &pictureName)
{
    abandonPreview();
    const int run = m_previewRun;
    QMetaObject::invokeMethod(this, [this, run, pictureName] { showPreview(run, pictureName); },
                              Qt::QueuedConnection);
}

void PictureStrip::showPreview(int run, const QString &pictureName)
{
    QPointer<PictureStrip> self(this);
    const QString file = ProductPictures::cacheFile(pictureName);
    fetch(ProductPictures::url(pictureName), file, &PictureStrip::m_previewFetch);
    if (!self || run != m_previewRun)
        return;
    auto *preview = new ImgPreview(file, m_owner);
    preview->setModal(true);
    preview->show();
}
