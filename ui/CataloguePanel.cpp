#include "ui/CataloguePanel.h"

#include "content/Catalogue.h"
#include "ui/PanelHeading.h"

#include <cstdio>

#include <QKeyEvent>
#include <QPainter>
#include <QSet>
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

bool isArticle(const QTreeWidgetItem* item) {
    const QString data = item ? item->data(0, Qt::UserRole).toString() : QString();
    return !data.isEmpty() && data != u"0" && data != u"1";
}

// Where a node sits, by the captions on the way to it: the same place in the next catalogue.
QString placeOf(const QTreeWidgetItem* item) {
    QStringList captions;
    for (; item; item = item->parent())
        captions.prepend(item->text(0) + u'\x1f' + item->data(0, Qt::UserRole).toString());
    return captions.join(u'\x1e');
}

void forEachItem(QTreeWidget& tree, const std::function<void(QTreeWidgetItem*)>& visit) {
    for (QTreeWidgetItemIterator it(&tree); *it; ++it)
        visit(*it);
}

// A small green tick, drawn rather than shipped.
QIcon downloadedIcon() {
    constexpr int kSize = 16;
    QPixmap pixmap(kSize, kSize);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0, 128, 80), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({QPointF(3.5, 8.5), QPointF(6.5, 11.5), QPointF(12.5, 4.5)}));
    return QIcon(pixmap);
}

} // namespace

CataloguePanel::CataloguePanel(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("cataloguePanel"));
    m_heading = panelHeading(tr("课程目录"), this);
    m_heading->setObjectName(QStringLiteral("catalogueHeading"));
    m_catalogueTree = new QTreeWidget(this);
    m_catalogueTree->setObjectName(QStringLiteral("catalogueTree"));
    m_catalogueTree->setAccessibleName(tr("课程目录"));
    m_catalogueTree->setFrameShape(QFrame::NoFrame);
    m_catalogueTree->setIndentation(kTreeIndent);
    m_catalogueTree->setHeaderHidden(true);
    m_catalogueTree->setEnabled(false);
    m_catalogueTree->addTopLevelItem(new QTreeWidgetItem(QStringList{tr("正在加载列表....")}));
    m_catalogueTree->installEventFilter(this);
    m_catalogueTree->setToolTip(tr("双击或按 Enter 打开文章，右键可删除已下载的音频"));
    m_catalogueTree->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_catalogueTree, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item) { choose(item); });
    connect(m_catalogueTree, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QTreeWidgetItem* item = m_catalogueTree->itemAt(at);
        if (!isArticle(item))
            return;
        m_catalogueTree->setCurrentItem(item);
        emit articleMenuRequested(item->data(0, Qt::UserRole).toString(),
                                  m_catalogueTree->viewport()->mapToGlobal(at));
    });

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(1);
    column->addWidget(m_heading);
    column->addWidget(m_catalogueTree, 1);
}

std::string CataloguePanel::showCatalogue(const std::vector<std::string>& lines,
                                          const std::string& runningVersion) {
    QSet<QString> open;
    forEachItem(*m_catalogueTree, [&](QTreeWidgetItem* item) {
        if (item->isExpanded())
            open.insert(placeOf(item));
    });
    const QTreeWidgetItem* current = m_catalogueTree->currentItem();
    const QString chosen = placeOf(current);
    const QVariant chosenData = current ? current->data(0, Qt::UserRole) : QVariant();
    m_catalogueTree->clear();
    m_catalogueTree->setUpdatesEnabled(false);
    TreeSink sink(*m_catalogueTree);
    try {
        readCatalogue(lines, runningVersion, sink);
    } catch (const std::exception& e) {
        // A damaged catalogue keeps what was read so far; the rest is not worth a message.
        std::fprintf(stderr, "kestrin-box: catalogue reading stopped: %s\n", e.what());
    }
    // Only branches can have been open, and only a node with the chosen data can be it: the
    // others need no place worked out (a catalogue has many articles).
    if (!open.isEmpty() || chosenData.isValid()) {
        forEachItem(*m_catalogueTree, [&](QTreeWidgetItem* item) {
            if (item->childCount() > 0 && open.contains(placeOf(item)))
                item->setExpanded(true);
            if (chosenData.isValid() && item->data(0, Qt::UserRole) == chosenData && placeOf(item) == chosen)
                m_catalogueTree->setCurrentItem(item);
        });
    }
    m_catalogueTree->setUpdatesEnabled(true);
    m_catalogueTree->setEnabled(true);
    return sink.newerVersion;
}

void CataloguePanel::markDownloaded(const std::function<bool(const QString&)>& isDownloaded) {
    static const QIcon tick = downloadedIcon();
    forEachItem(*m_catalogueTree, [&](QTreeWidgetItem* item) {
        if (!isArticle(item))
            return;
        const bool downloaded = isDownloaded(item->data(0, Qt::UserRole).toString());
        item->setIcon(0, downloaded ? tick : QIcon());
        item->setData(0, Qt::AccessibleDescriptionRole, downloaded ? tr("音频已下载") : QString());
    });
}

QString CataloguePanel::currentArticle() const {
    const QTreeWidgetItem* item = m_catalogueTree->currentItem();
    return isArticle(item) ? item->data(0, Qt::UserRole).toString() : QString();
}

QString CataloguePanel::currentTitle() const {
    const QTreeWidgetItem* item = m_catalogueTree->currentItem();
    return item ? item->text(0) : QString();
}

bool CataloguePanel::selectArticle(const QString& dataText) {
    QTreeWidgetItem* found = nullptr;
    forEachItem(*m_catalogueTree, [&](QTreeWidgetItem* item) {
        if (!found && isArticle(item) && item->data(0, Qt::UserRole).toString() == dataText)
            found = item;
    });
    if (!found)
        return false;
    for (QTreeWidgetItem* up = found->parent(); up; up = up->parent())
        up->setExpanded(true);
    m_catalogueTree->setCurrentItem(found);
    m_catalogueTree->scrollToItem(found);
    return true;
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
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && isArticle(m_catalogueTree->currentItem())) {
            choose(m_catalogueTree->currentItem());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace kb
