/*
 * Loads pictures for the windows, preferring a double-density file beside the named one.
 * loadPicture always reads and decodes the named file first, so a missing or broken file throws
 * even when an @2x file exists. A readable @2x file then replaces it at a device pixel ratio of 2.
 * drawPicture sizes its canvas by the picture's ratio, so the canvas keeps its logical size.
 */
#include "ui/Pictures.h"

#include "common/Error.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>

namespace kb {

namespace {

constexpr qreal kDoubleScale = 2.0;

QImage readImage(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(
            QStringLiteral("Cannot open file \"%1\". %2").arg(path, file.errorString()).toStdString());
    QImage image;
    // Decoded from the bytes, so the format is found from the content, not the extension.
    if (!image.loadFromData(file.readAll()))
        throw Error(QStringLiteral("Bitmap image is not valid: \"%1\"").arg(path).toStdString());
    return image;
}

// "name@2x.png" beside "name.ext", drawn at twice the detail for sharp high-density screens.
QString doubleScalePath(const QString& path) {
    const QFileInfo info(path);
    return info.path() + u'/' + info.completeBaseName() + QStringLiteral("@2x.png");
}

} // namespace

QPixmap loadPicture(const QString& path) {
    const QImage image = readImage(path);
    if (const QString sharper = doubleScalePath(path); QFile::exists(sharper)) {
        QImage detailed;
        if (detailed.load(sharper)) {
            detailed.setDevicePixelRatio(kDoubleScale);
            return QPixmap::fromImage(detailed);
        }
    }
    return QPixmap::fromImage(image);
}

QPixmap drawPicture(const QString& path, QSize canvas, QPoint origin, const QColor& background) {
    const QPixmap picture = loadPicture(path);
    // At ratio 2, a 100×50 canvas gets 200×100 pixels, and origin stays in logical units.
    QPixmap out(canvas * picture.devicePixelRatio());
    out.setDevicePixelRatio(picture.devicePixelRatio());
    out.fill(background);
    QPainter painter(&out);
    painter.drawPixmap(origin, picture);
    return out;
}

} // namespace kb
