#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector>

#include <functional>

#include "data/httpfetch.h"

class QToolButton;
class QUrl;
class QWidget;

// The picker's strip of product pictures: fetches a product's pictures one after the other into
// the picture cache and shows each that arrived and decodes on its button; a button opens the
// picture's preview after fetching it again.
//
// Transfers run beside the event loop, one after the other, so the partner can click on while they
// run. Showing another product and abandon() end the running sequence: its transfer is aborted and
// nothing of it is shown any more. Opening a preview lets the sequence go on; it only abandons an
// earlier preview that is still being fetched. The strip may be destroyed while a transfer runs
// (its transfers go with it, unreported).
class PictureStrip : public QObject
{
    Q_OBJECT
public:
    // buttons[n] shows picture n; a further button stays hidden. The previews are owned by owner.
    PictureStrip(QWidget *owner, const QVector<QToolButton *> &buttons);

    // Hides every button, and the strip that holds them (setStrip) until a picture arrives.
    void hideAll();
    void setStrip(QWidget *strip);
    // Empties the cache and shows the pictures of this product as they arrive.
    void showProduct(const QString &productId);
    // Fetches the picture again and opens its preview.
    void openPreview(const QString &pictureName);
    // Ends the running sequence and preview fetch.
    void abandon();

    // Starts fetching url into dir + "/" + the URL's file name (false when the URL names no file);
    // downloaded() tells the end, ok when a picture arrived (500 bytes or more, no transfer error).
    bool download(const QUrl &url, const QString &dir);

signals:
    void downloaded(const QString &filePath, bool ok);

private:
    // Fetches picture n of the product and goes on with the next one when it has ended.
    void showPictures(int run, const QString &productId, int n);
    void showPreview(int run, const QString &pictureName);
    void abandonPictures();
    void abandonPreview();
    // Starts a transfer kept in *slot; done runs with its result when it ends (not when the strip
    // is destroyed first).
    void fetch(const QUrl &url, const QString &filePath, QPointer<HttpFetch> PictureStrip::*slot,
               const std::function<void(const HttpFetch::Result &)> &done);

    QWidget *m_owner;
    QVector<QToolButton *> m_buttons;
    QPointer<QWidget> m_strip;
    int m_pictureRun = 0; // changes when the running sequence is abandoned
    int m_previewRun = 0;
    QPointer<HttpFetch> m_pictureFetch; // transfer of the picture sequence, if one waits
    QPointer<HttpFetch> m_previewFetch; // transfer of a preview, if one waits
};
