#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <unordered_set>

class QLabel;
class QModelIndex;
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
    // Marks the articles whose audio is on disk, as isDownloaded (given a data text) says.
    void markDownloaded(std::function<bool(const QString& dataText)> isDownloaded);
    // The chosen article's data text, or "" when the choice is not an article.
    QString currentArticle() const;
    // The chosen node's caption.
    QString currentTitle() const;
    // Chooses the article with this data text, opening its branches; false when there is none.
    bool selectArticle(const QString& dataText);

signals:
    // dataText is the article node's "id|extra".
    void articleChosen(const QString& dataText);
    // A right click on an article.
    void articleMenuRequested(const QString& dataText, const QPoint& globalPos);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The article's data text, or "" for anything else.
    QString articleAt(const QModelIndex& index) const;
    void choose(const QModelIndex& index);

    QLabel* m_heading = nullptr;
    QTreeView* m_catalogueTree = nullptr;
    CatalogueModel* m_model = nullptr;
    // The open branches, as the view reports them: kept rather than looked for, since looking
    // would mean asking about every branch.
    std::unordered_set<int> m_openNodes;
};

} // namespace kb
