/*
 * Presents a shared, read-only catalogue tree to Qt views without building an item per node. Each
 * index carries the tree's node number as its internal id, and index, parent, rowCount and data
 * ask the tree when a view looks. Before any tree is set, the model shows one placeholder row
 * whose id is a reserved value, and nodeAt maps that id to -1 so later methods treat it as no
 * node. setTree swaps the whole tree inside a model reset. setDownloaded installs a callback that
 * data consults whenever a row's icon or description is asked for.
 */
#include "ui/CatalogueModel.h"

#include "content/ArticleRef.h"
#include "content/CatalogueTree.h"
#include "ui/Utf8Text.h"

#include <QPainter>
#include <QPixmap>

namespace kb {

namespace {

// The placeholder's internal id; nodes use their number.
constexpr quintptr kPlaceholderId = ~quintptr(0);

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

// The tick icon is drawn once here and kept, so every downloaded row shares it and painting never
// redraws it.
CatalogueModel::CatalogueModel(QObject* parent)
    : QAbstractItemModel(parent)
    , m_downloadedIcon(downloadedIcon()) {}

CatalogueModel::~CatalogueModel() = default;

void CatalogueModel::setTree(std::shared_ptr<const CatalogueTree> tree) {
    // The reset makes attached views drop every index they hold, since those ids are node numbers
    // of the old tree.
    beginResetModel();
    m_tree = std::move(tree);
    endResetModel();
}

void CatalogueModel::setPlaceholder(const QString& text) {
    if (text == m_placeholder)
        return;
    m_placeholder = text;
    // Only the placeholder row shows this text, so views are told of a change only while there is
    // no tree; once a tree is set the text is kept but not shown.
    if (!m_tree)
        emit dataChanged(index(0, 0), index(0, 0), {Qt::DisplayRole});
}

void CatalogueModel::setDownloaded(std::function<bool(const ArticleRef&)> isDownloaded) {
    m_isDownloaded = std::move(isDownloaded);
}

std::optional<ArticleRef> CatalogueModel::articleAt(const QModelIndex& index) const {
    const int node = nodeAt(index);
    // A branch yields nothing, and an article yields whatever ArticleRef::parse makes of its data
    // text.
    if (node < 0 || m_tree->kind(node) != CatalogueNodeKind::Article)
        return std::nullopt;
    return ArticleRef::parse(m_tree->dataText(node));
}

QModelIndex CatalogueModel::indexOf(int node) const {
    // The row is the node's position under its parent in the tree; with no tree there is no node
    // to point at, so an invalid index comes back.
    return m_tree ? createIndex(m_tree->row(node), 0, quintptr(node)) : QModelIndex();
}

int CatalogueModel::nodeAt(const QModelIndex& index) const {
    // Node numbers are stored directly as the id; the all-ones id is kept for the placeholder.
    return index.isValid() && index.internalId() != kPlaceholderId ? int(index.internalId()) : -1;
}

QModelIndex CatalogueModel::index(int row, int column, const QModelIndex& parent) const {
    // Checking against rowCount first keeps out-of-range rows from reaching the tree; without a
    // tree rowCount is 1, so only row 0 gets the placeholder index.
    if (column != 0 || row < 0 || row >= rowCount(parent))
        return {};
    if (!m_tree)
        return createIndex(row, column, kPlaceholderId);
    // Top-level rows are children of the tree's kTopLevel node.
    const int above = parent.isValid() ? nodeAt(parent) : CatalogueTree::kTopLevel;
    return createIndex(row, column, quintptr(m_tree->child(above, row)));
}

QModelIndex CatalogueModel::parent(const QModelIndex& child) const {
    const int node = nodeAt(child);
    if (node < 0)
        return {};
    const int above = m_tree->parent(node);
    // Top-level nodes answer the invalid root index, as Qt expects for the first level.
    return above == CatalogueTree::kTopLevel ? QModelIndex() : indexOf(above);
}

int CatalogueModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid())
        return m_tree ? m_tree->childCount(CatalogueTree::kTopLevel) : 1;
    const int node = nodeAt(parent);
    // The placeholder and any column other than 0 have no children.
    return node < 0 || parent.column() != 0 ? 0 : m_tree->childCount(node);
}

int CatalogueModel::columnCount(const QModelIndex&) const {
    return 1;
}

bool CatalogueModel::hasChildren(const QModelIndex& parent) const {
    return rowCount(parent) > 0;
}

QVariant CatalogueModel::data(const QModelIndex& index, int role) const {
    const int node = nodeAt(index);
    // The placeholder has only display text: the text that was set, or the loading message while
    // that is empty.
    if (node < 0)
        return index.isValid() && role == Qt::DisplayRole
                   ? (m_placeholder.isEmpty() ? tr("正在加载列表....") : m_placeholder)
                   : QVariant();
    const bool article = m_tree->kind(node) == CatalogueNodeKind::Article;
    switch (role) {
    case Qt::DisplayRole:
        return toQString(m_tree->caption(node));
    case DataTextRole:
        return article ? QVariant(toQString(m_tree->dataText(node))) : QVariant();
    case KindRole:
        return int(m_tree->kind(node));
    case Qt::DecorationRole:
        // The tick and its accessible text come from the same download check, so a screen reader
        // hears what the icon shows.
        return article && isDownloaded(node) ? QVariant(m_downloadedIcon) : QVariant();
    case Qt::AccessibleDescriptionRole:
        return article && isDownloaded(node) ? QVariant(tr("音频已下载")) : QVariant();
    default:
        return {};
    }
}

Qt::ItemFlags CatalogueModel::flags(const QModelIndex& index) const {
    const int node = nodeAt(index);
    if (node < 0)
        return Qt::NoItemFlags;
    const Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Branches and articles are selectable, but the placeholder is not; marking articles as never
    // having children lets the view skip asking for their rows.
    return m_tree->kind(node) == CatalogueNodeKind::Article ? flags | Qt::ItemNeverHasChildren : flags;
}

bool CatalogueModel::isDownloaded(int node) const {
    if (!m_isDownloaded)
        return false;
    // The node's data text is parsed again on every call, and a node whose text does not parse
    // counts as not downloaded.
    const std::optional<ArticleRef> article = ArticleRef::parse(m_tree->dataText(node));
    return article && m_isDownloaded(*article);
}

} // namespace kb
