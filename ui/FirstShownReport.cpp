/*
 * Fires the shown callback once, after both a tree with rows and a web page have reached the
 * window. The tree counts on its first viewport paint with rows, which queues a step that marks
 * it. The page is watched only after a successful load: the view and its child widgets get the
 * event filter, and a 50 ms timer starts. Each paint, and each tick, leads to a check that grabs
 * the window system's pixels where the page stands; the page counts once they hold more than one
 * colour, and then watching stops. tellWhenBoth calls the callback only when both flags are set.
 */
#include "ui/FirstShownReport.h"

#include <QEvent>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTreeView>
#include <QWebEngineView>
#include <QWindow>

namespace kb {

namespace {
// While the page is watched, it is grabbed every 50 ms whether or not a paint reaches the filter.
constexpr int kFallbackIntervalMs = 50;
}

FirstShownReport::FirstShownReport(QTreeView& tree, QWebEngineView& page, std::function<void()> shown,
                                   QObject* parent)
    : QObject(parent)
    , m_tree(tree)
    , m_page(page)
    , m_shown(std::move(shown)) {
    // The tree is watched from the start; the page only from a successful load on.
    m_tree.viewport()->installEventFilter(this);
    m_pageFallback.setInterval(kFallbackIntervalMs);
    connect(&m_pageFallback, &QTimer::timeout, this, &FirstShownReport::checkPage);
    connect(&m_page, &QWebEngineView::loadFinished, this, [this](bool ok) {
        // A failed load starts nothing, but a later successful one still does, until the page has
        // counted.
        if (ok && !m_pageShown)
            watchPagePaints(true);
    });
}

void FirstShownReport::watchPagePaints(bool watch) {
    // The page is drawn by a widget the view makes for it; once loaded, it is there.
    QList<QWidget*> widgets = m_page.findChildren<QWidget*>();
    // The view itself is watched as well as every child widget it has at this moment.
    widgets << &m_page;
    for (QWidget* widget : std::as_const(widgets))
        watch ? widget->installEventFilter(this) : widget->removeEventFilter(this);
    if (watch) {
        m_pageFallback.start();
        checkPage();
    } else {
        m_pageFallback.stop();
    }
}

bool FirstShownReport::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Paint)
        return QObject::eventFilter(watched, event);
    // A paint while the model is missing or empty does not count, and the filter stays for the
    // next paint.
    if (watched == m_tree.viewport() && !m_treeShown && m_tree.model() && m_tree.model()->rowCount() > 0) {
        // Later paints of the viewport no longer reach the filter, so the tree can be marked only
        // once.
        m_tree.viewport()->removeEventFilter(this);
        // Counted once this paint has been drawn and handed to the window system.
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_treeShown = true;
                tellWhenBoth();
            },
            Qt::QueuedConnection);
    } else if (watched != m_tree.viewport() && !m_pageShown && !m_pageCheckQueued) {
        // However many page paints arrive before the queued check runs, only one check is queued.
        // The flag is cleared when it runs, so a later paint can queue another.
        m_pageCheckQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_pageCheckQueued = false;
                checkPage();
            },
            Qt::QueuedConnection);
    }
    // The paint always goes on to its widget: the filter only watches and never swallows an event.
    return QObject::eventFilter(watched, event);
}

void FirstShownReport::checkPage() {
    // Runs from queued paints and from the timer. A check that comes after the page has counted
    // does nothing.
    if (m_pageShown || !windowShowsPage())
        return;
    m_pageShown = true;
    watchPagePaints(false);
    tellWhenBoth();
}

bool FirstShownReport::windowShowsPage() const {
    QWidget* window = m_page.window();
    // Without a native window there is nothing to grab yet, so the page does not count.
    if (!window->windowHandle())
        return false;
    const QPoint at = m_page.mapTo(window, QPoint(0, 0));
    // What the window system has of the window, not what the view would draw if asked now.
    const QImage shot = window->windowHandle()
                            ->screen()
                            ->grabWindow(window->winId(), at.x(), at.y(), m_page.width(), m_page.height())
                            .toImage()
                            .convertToFormat(QImage::Format_RGB32);
    // A failed grab counts as not shown, and the next paint or tick tries again.
    if (shot.isNull())
        return false;
    // The top-left pixel is taken as the background. A grab of one flat colour, such as a bare
    // white frame, returns false; a single pixel that differs returns true.
    const QRgb background = shot.pixel(0, 0);
    for (int y = 0; y < shot.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(shot.constScanLine(y));
        for (int x = 0; x < shot.width(); ++x)
            if (line[x] != background)
                return true;
    }
    return false;
}

void FirstShownReport::tellWhenBoth() {
    if (!m_treeShown || !m_pageShown || !m_shown)
        return;
    // m_shown is cleared before it is called, so later calls find it null and the callback runs at
    // most once.
    std::exchange(m_shown, nullptr)();
}

} // namespace kb
