#pragma once

#include <functional>

#include <QObject>
#include <QTimer>

class QTreeView;
class QWebEngineView;

namespace kb {

// For the start-up benchmark: tells once when a tree with rows and a web page have both reached
// the window. The tree counts once a paint of it with rows has been handed on; the page once it
// has loaded and the window's pixels where it stands hold more than one colour (the frames
// right after loading can still be the bare background). The program and the benchmark's bare
// window report through this one class, so that both clocks stop at the same event.
class FirstShownReport : public QObject {
    Q_OBJECT
public:
    FirstShownReport(QTreeView& tree, QWebEngineView& page, std::function<void()> shown,
                     QObject* parent = nullptr);

    // Set in the environment, the program reports its first showing to the log.
    static constexpr char kVariable[] = "KB_REPORT_FIRST_PAINT";

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchPagePaints(bool watch);
    void checkPage();
    bool windowShowsPage() const;
    void tellWhenBoth();

    QTreeView& m_tree;
    QWebEngineView& m_page;
    std::function<void()> m_shown;
    // Should a frame reach the window without a paint event the filter sees.
    QTimer m_pageFallback;
    bool m_pageCheckQueued = false;
    bool m_treeShown = false;
    bool m_pageShown = false;
};

} // namespace kb
