#pragma once

#include <QColor>
#include <QPixmap>
#include <QPoint>
#include <QSize>
#include <QString>

namespace kb {

// Loads the picture file and draws it at `origin` on a canvas of the given size, as the
// windows do with their logos. A file that cannot be read or decoded throws kb::Error.
QPixmap drawPicture(const QString& path, QSize canvas, QPoint origin, const QColor& background);

// Loads a picture file whole; throws kb::Error like drawPicture. A "name@2x.png" beside it is
// used instead when there is one, at a device pixel ratio of 2.
QPixmap loadPicture(const QString& path);

} // namespace kb
