#pragma once

#include <QPoint>
#include <QSize>

class QWidget;

namespace kb {

// Top-left corner that centres a window of this outer size on a screen of this size.
// Integer division truncates toward zero, also when the window is larger than the screen.
inline QPoint centredOnScreen(QSize outer, QSize screen) {
    return {(screen.width() - outer.width()) / 2, (screen.height() - outer.height()) / 2};
}

// Moves a top-level window to the centre of its screen, counting its frame.
void centreOnScreen(QWidget& window);

// Shows a top-level window in front of the others, also when it was minimised.
void bringToFront(QWidget& window);

} // namespace kb
