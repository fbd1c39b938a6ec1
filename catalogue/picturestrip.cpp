/*
 * Fetches product pictures one at a time, and a preview on request, through HttpFetch transfers
 * that are children of the strip. Each picture sequence and each preview is tagged with a run
 * counter taken when it starts. Abandoning raises the counter and aborts the transfer held in the
 * matching QPointer slot, so callbacks from an older run return without touching the buttons.
 * showProduct queues showPictures, which fetches picture n and moves on to n + 1 from that
 * transfer's completion callback; openPreview queues showPreview in the same way.
 */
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
{}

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

void PictureStrip::fetch(const QUrl &url, const QString &filePath, QPointer<HttpFetch> PictureStrip::*slot,
                         const std::function<void(const HttpFetch::Result &)> &done)
{
    // The transfer is the strip's child: destroying the strip ends it without a word.
    auto *transfer = new HttpFetch(url, filePath, ProductPictures::stallTimeoutMs(), this);
    // The slot is a pointer to a member, so this one helper serves both m_pictureFetch and
    // m_previewFetch, and abandonPictures and abandonPreview abort whatever the slot holds.
    this->*slot = transfer;
    connect(transfer, &HttpFetch::finished, this, [this, transfer, slot, url, done] {
        // A later fetch may already own the slot; only this transfer is cleared, so an abandon
        // still reaches the newer one.
        if (this->*slot == transfer)
            this->*slot = nullptr;
        transfer->deleteLater();
        // The result can still be read after deleteLater, because the deletion waits until control
        // returns to the event loop.
        const HttpFetch::Result &result = transfer->result();
        if (!result.ok)
            qCDebug(lcCatalogue) << "picture" << url.toString() << "not fetched:" << result.errorText;
        done(result);
    });
    transfer->start();
}

bool PictureStrip::download(const QUrl &url, const QString &dir)
{
    const QString name = url.fileName(QUrl::FullyDecoded);
    if (name.isEmpty())
        return false;
    const QString file = dir + QLatin1Char('/') + name;
    // A download uses the preview slot, so abandonPreview, and therefore abandon, also aborts it.
    fetch(url, file, &PictureStrip::m_previewFetch, [this, file](const HttpFetch::Result &r) {
        emit downloaded(file, r.ok && QFileInfo(file).size() >= ProductPictures::minimumBytes);
    });
    return true;
}

void PictureStrip::showProduct(const QString &productId)
{
    abandon();
    hideAll();
    ProductPictures::clearCache();
    // The sequence starts from the event loop, not from inside the view's mouse handling.
    const int run = m_pictureRun;
    // run is read after abandon() has raised m_pictureRun, so this sequence stays current until
    // the next abandon.
    QMetaObject::invokeMethod(
        this, [this, run, productId] { showPictures(run, productId, 0); }, Qt::QueuedConnection);
}

void PictureStrip::showPictures(int run, const QString &productId, int n)
{
    // With fewer buttons than ProductPictures::count, the sequence stops at the last button.
    if (run != m_pictureRun || n >= ProductPictures::count || n >= m_buttons.size())
        return;
    const QString name = ProductPictures::pictureName(productId, n);
    const QString file = ProductPictures::cacheFile(name);
    fetch(ProductPictures::url(name), file, &PictureStrip::m_pictureFetch,
          [this, run, productId, n, name, file](const HttpFetch::Result &r) {
              if (run != m_pictureRun)
                  return; // another product clicked while the transfer ran
              // An error page or a transfer that stalled is no picture, whatever its length; a file
              // that does not decode is no picture either: no button shows a bare name.
              const QImage image =
                  r.ok && QFileInfo(file).size() >= ProductPictures::minimumBytes ? QImage(file) : QImage();
              if (!image.isNull()) {
                  QToolButton *button = m_buttons[n];
                  button->setText(name);
                  button->setIcon(QIcon(QPixmap::fromImage(image)));
                  button->show();
                  if (m_strip)
                      m_strip->show();
              }
              // The next picture is fetched whether or not this one was shown, so a missing
              // picture only leaves its own button hidden.
              showPictures(run, productId, n + 1);
          });
}

void PictureStrip::openPreview(const QString &pictureName)
{
    abandonPreview();
    const int run = m_previewRun;
    QMetaObject::invokeMethod(
        this, [this, run, pictureName] { showPreview(run, pictureName); }, Qt::QueuedConnection);
}

void PictureStrip::showPreview(int run, const QString &pictureName)
{
    if (run != m_previewRun)
        return;
    const QString file = ProductPictures::cacheFile(pictureName);
    fetch(ProductPictures::url(pictureName), file, &PictureStrip::m_previewFetch,
          [this, run, file](const HttpFetch::Result &) {
              if (run != m_previewRun)
                  return;
              // The preview opens on the cached file whatever the transfer's result. It is
              // parented to the owner widget, not to the strip.
              auto *preview = new ImgPreview(file, m_owner);
              preview->setModal(true);
              preview->show();
          });
}
