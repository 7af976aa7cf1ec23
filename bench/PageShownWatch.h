#pragma once

#include <functional>

#include <QObject>
#include <QTimer>

class QWebEngineView;

namespace kb::bench {

// Tells once when a web view's page has loaded and a frame of it has reached the window: the
// first paint after loadFinished whose pixels, read back from the window, hold more than one
// colour. The frames right after loading can still be the bare page background.
class PageShownWatch : public QObject {
    Q_OBJECT
public:
    PageShownWatch(QWebEngineView& view, std::function<void()> shown);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchPaints();
    void check();
    bool showsPage() const;

    QWebEngineView& m_view;
    std::function<void()> m_shown;
    // Should a frame reach the window without a paint event the filter sees.
    QTimer m_fallback;
    bool m_checkQueued = false;
    bool m_done = false;
};

} // namespace kb::bench
