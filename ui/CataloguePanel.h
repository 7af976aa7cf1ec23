#pragma once

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QLabel;
class QTreeWidget;
class QTreeWidgetItem;

namespace kb {

// The catalogue: a heading over a tree of categories, sub-categories and articles. Until a
// catalogue arrives the tree holds one placeholder and is disabled. A double-click or Enter
// on an article chooses it.
class CataloguePanel : public QWidget {
    Q_OBJECT
public:
    explicit CataloguePanel(QWidget* parent = nullptr);

    // Replaces the tree with the catalogue's lines; returns the version the first version
    // record announces when it is later than runningVersion, or "" (reading stops quietly at
    // a damaged line: what came before stays). Branches that were open stay open, and the
    // chosen node stays chosen, wherever they are in the new catalogue.
    std::string showCatalogue(const std::vector<std::string>& lines, const std::string& runningVersion);

    // Marks the articles whose audio is on disk, as isDownloaded (given a data text) says.
    void markDownloaded(const std::function<bool(const QString& dataText)>& isDownloaded);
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
    void choose(const QTreeWidgetItem* item);

    QLabel* m_heading = nullptr;
    QTreeWidget* m_catalogueTree = nullptr;
};

} // namespace kb
