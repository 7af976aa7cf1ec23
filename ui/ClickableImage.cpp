/*
 * Emits clicked when the left button is released inside the label, so a press dragged off it does
 * nothing.
 */
#include "ui/ClickableImage.h"

#include <QMouseEvent>

namespace kb {

void ClickableImage::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

} // namespace kb
