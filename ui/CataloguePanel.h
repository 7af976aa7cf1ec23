#pragma once

#include "content/ArticleRef.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_set>

#include <QDeadlineTimer>
#include <QWidget>

class QLabel;
class QModelIndex;
class QTimer;
class QTreeView;

namespace kb {

class CatalogueModel;
class CatalogueTree;

// The catalogue: a heading over a tree of categories, sub-categories and articles. Until a
// catalogue arrives the tree holds one placeholder and is disabled. A double-click or Enter
// on an article chooses it.
class CataloguePanel : public QWidget {
    Q_OBJECT
public:
    explicit CataloguePanel(QWidget* parent = nullptr);

    // Shows tree in place of the last one. Branches that were open stay open, and the chosen
    // node stays chosen, wherever they are in the new tree.
    void showCatalogue(std::shared_ptr<const CatalogueTree> tree);
    // The server cannot be reached: until a catalogue comes, the placeholder says so and counts
    // down to the next attempt, then says the list is loading while that attempt runs.
    void showServerUnreachable(std::chrono::milliseconds retryIn);
    // Marks the articles whose audio is on disk, as isDownloaded says.
    void markDownloaded(std::function<bool(const ArticleRef& article)> isDownloaded);
    // The chosen article, or nothing when the choice is not an article.
    std::optional<ArticleRef> currentArticle() const;
    // The chosen node's caption.
    QString currentTitle() const;
    // The titles of the branches above the current row, outermost first ("Course / Unit 3").
    QString currentCoursePath() const;
    // Chooses this article, opening its branches; false when the catalogue has none.
    bool selectArticle(const ArticleRef& article);

signals:
    void articleChosen(const kb::ArticleRef& article);
    // A right click on an article.
    void articleMenuRequested(const kb::ArticleRef& article, const QPoint& globalPos);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void choose(const QModelIndex& index);
    void showRetryCountdown();

    QLabel* m_heading = nullptr;
    QTreeView* m_catalogueTree = nullptr;
    CatalogueModel* m_model = nullptr;
    // Ticks while the placeholder counts down to the next attempt.
    QTimer* m_retryTick = nullptr;
    QDeadlineTimer m_nextAttempt;
    // The open branches, as the view reports them: kept rather than looked for, since looking
    // would mean asking about every branch.
    std::unordered_set<int> m_openNodes;
};

} // namespace kb
