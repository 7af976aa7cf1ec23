/*
 * Places and raises top-level widgets, applying centredOnScreen's arithmetic to real windows.
 */
#include "ui/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace kb {

void centreOnScreen(QWidget& window) {
    // A window not yet on a screen uses the primary screen.
    const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    window.move(centredOnScreen(window.frameGeometry().size(), screen->geometry().size()));
}

void bringToFront(QWidget& window) {
    // Only the minimised bit is cleared, so a maximised state stays.
    window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    window.show();
    window.raise();
    window.activateWindow();
}

} // namespace kb
