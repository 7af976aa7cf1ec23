#include "ui/Pictures.h"

#include "common/Error.h"

#include <QFile>
#include <QImage>
#include <QPainter>

namespace kb {

QPixmap loadPicture(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(
            QStringLiteral("Cannot open file \"%1\". %2").arg(path, file.errorString()).toStdString());
    QImage image;
    if (!image.loadFromData(file.readAll()))
        throw Error(QStringLiteral("Bitmap image is not valid: \"%1\"").arg(path).toStdString());
    return QPixmap::fromImage(image);
}

QPixmap drawPicture(const QString& path, QSize canvas, QPoint origin, const QColor& background) {
    const QPixmap picture = loadPicture(path);
    QPixmap out(canvas);
    out.fill(background);
    QPainter painter(&out);
    painter.drawPixmap(origin, picture);
    return out;
}

} // namespace kb
