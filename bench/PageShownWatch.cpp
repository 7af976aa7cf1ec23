#include "bench/PageShownWatch.h"

#include <QEvent>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWebEngineView>
#include <QWindow>

namespace kb::bench {

namespace {
constexpr int kFallbackIntervalMs = 50;
}

PageShownWatch::PageShownWatch(QWebEngineView& view, std::function<void()> shown)
    : m_view(view)
    , m_shown(std::move(shown)) {
    m_fallback.setInterval(kFallbackIntervalMs);
    connect(&m_fallback, &QTimer::timeout, this, &PageShownWatch::check);
    connect(&view, &QWebEngineView::loadFinished, this, [this](bool ok) {
        if (ok && !m_done)
            watchPaints();
    });
}

void PageShownWatch::watchPaints() {
    // The page is drawn by a widget the view makes for it; by now it is there.
    m_view.installEventFilter(this);
    for (QWidget* child : m_view.findChildren<QWidget*>())
        child->installEventFilter(this);
    m_fallback.start();
    check();
}

bool PageShownWatch::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Paint && !m_checkQueued && !m_done) {
        m_checkQueued = true;
        // Looked at once the paint has been drawn and handed to the window system.
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_checkQueued = false;
                check();
            },
            Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

void PageShownWatch::check() {
    if (m_done || !showsPage())
        return;
    m_done = true;
    m_fallback.stop();
    m_view.removeEventFilter(this);
    for (QWidget* child : m_view.findChildren<QWidget*>())
        child->removeEventFilter(this);
    m_shown();
}

bool PageShownWatch::showsPage() const {
    QWidget* window = m_view.window();
    if (!window->windowHandle())
        return false;
    const QPoint at = m_view.mapTo(window, QPoint(0, 0));
    // What the window system has of the window, not what the view would draw if asked now.
    const QImage shot = window->windowHandle()
                            ->screen()
                            ->grabWindow(window->winId(), at.x(), at.y(), m_view.width(), m_view.height())
                            .toImage()
                            .convertToFormat(QImage::Format_RGB32);
    if (shot.isNull())
        return false;
    const QRgb background = shot.pixel(0, 0);
    for (int y = 0; y < shot.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(shot.constScanLine(y));
        for (int x = 0; x < shot.width(); ++x)
            if (line[x] != background)
                return true;
    }
    return false;
}

} // namespace kb::bench
