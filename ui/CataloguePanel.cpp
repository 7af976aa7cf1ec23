#include "ui/CataloguePanel.h"

#include "content/Catalogue.h"
#include "ui/PanelHeading.h"

#include <cstdio>

#include <QKeyEvent>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace kb {

namespace {

constexpr int kTreeIndent = 19;

// Puts the catalogue's nodes into the tree; each keeps its data text in the user role.
class TreeSink : public CatalogueSink {
public:
    explicit TreeSink(QTreeWidget& tree)
        : m_tree(tree) {}
    int addNode(int parent, const std::string& caption, const std::string& data) override {
        auto* item = new QTreeWidgetItem(QStringList{QString::fromStdString(caption)});
        item->setData(0, Qt::UserRole, QString::fromStdString(data));
        if (parent == kTopLevel)
            m_tree.addTopLevelItem(item);
        else
            m_items[std::size_t(parent)]->addChild(item);
        m_items.push_back(item);
        return int(m_items.size() - 1);
    }
    void newerVersionAnnounced(const std::string& latestVersion) override { newerVersion = latestVersion; }

    std::string newerVersion;

private:
    QTreeWidget& m_tree;
    std::vector<QTreeWidgetItem*> m_items;
};

} // namespace

CataloguePanel::CataloguePanel(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("cataloguePanel"));
    m_heading = panelHeading(QStringLiteral("课程目录"), this);
    m_heading->setObjectName(QStringLiteral("catalogueHeading"));
    m_catalogueTree = new QTreeWidget(this);
    m_catalogueTree->setObjectName(QStringLiteral("catalogueTree"));
    m_catalogueTree->setAccessibleName(QStringLiteral("课程目录"));
    m_catalogueTree->setFrameShape(QFrame::NoFrame);
    m_catalogueTree->setIndentation(kTreeIndent);
    m_catalogueTree->setHeaderHidden(true);
    m_catalogueTree->setEnabled(false);
    m_catalogueTree->addTopLevelItem(new QTreeWidgetItem(QStringList{QStringLiteral("正在加载列表....")}));
    m_catalogueTree->installEventFilter(this);
    connect(m_catalogueTree, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item) { choose(item); });

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(1);
    column->addWidget(m_heading);
    column->addWidget(m_catalogueTree, 1);
}

std::string CataloguePanel::showCatalogue(const std::vector<std::string>& lines,
                                          const std::string& runningVersion) {
    m_catalogueTree->clear();
    m_catalogueTree->setUpdatesEnabled(false);
    TreeSink sink(*m_catalogueTree);
    try {
        readCatalogue(lines, runningVersion, sink);
    } catch (const std::exception& e) {
        // A damaged catalogue keeps what was read so far; the rest is not worth a message.
        std::fprintf(stderr, "kestrin-box: catalogue reading stopped: %s\n", e.what());
    }
    m_catalogueTree->setUpdatesEnabled(true);
    m_catalogueTree->setEnabled(true);
    return sink.newerVersion;
}

void CataloguePanel::choose(const QTreeWidgetItem* item) {
    if (!item)
        return;
    const QVariant data = item->data(0, Qt::UserRole);
    if (!data.isValid())
        return; // the placeholder
    const QString dataText = data.toString();
    if (dataText == u"0" || dataText == u"1")
        return; // a category or sub-category
    emit articleChosen(dataText);
}

bool CataloguePanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_catalogueTree && event->type() == QEvent::KeyPress) {
        const auto key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && m_catalogueTree->currentItem() &&
            m_catalogueTree->currentItem()->childCount() == 0) {
            choose(m_catalogueTree->currentItem());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace kb
