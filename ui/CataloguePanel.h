#pragma once

#include <QWidget>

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
    // a damaged line: what came before stays).
    std::string showCatalogue(const std::vector<std::string>& lines, const std::string& runningVersion);

signals:
    // dataText is the article node's "id|extra".
    void articleChosen(const QString& dataText);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void choose(const QTreeWidgetItem* item);

    QLabel* m_heading = nullptr;
    QTreeWidget* m_catalogueTree = nullptr;
};

} // namespace kb
