#pragma once

#include <QAbstractItemModel>
#include <QIcon>

#include <functional>
#include <memory>
#include <optional>

namespace kb {

struct ArticleRef;
class CatalogueTree;

// The catalogue tree as the view asks for it: rows are made up from the tree value when they
// are looked at, so a long catalogue costs no item per node. Until a tree is given there is one
// row, the placeholder. Captions are plain text.
class CatalogueModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Role {
        // An article's "id|extra"; nothing for a branch.
        DataTextRole = Qt::UserRole,
        // The node's CatalogueNodeKind as an int; nothing for the placeholder.
        KindRole,
    };

    explicit CatalogueModel(QObject* parent = nullptr);
    ~CatalogueModel() override;

    // Shows tree in place of what was there (a model reset).
    void setTree(std::shared_ptr<const CatalogueTree> tree);
    // What the placeholder says until there is a tree; "" for the loading text.
    void setPlaceholder(const QString& text);
    // Null until the first catalogue.
    const std::shared_ptr<const CatalogueTree>& tree() const { return m_tree; }
    // Which articles have their audio on disk, asked whenever a row is drawn. Nothing is
    // announced: the view is repainted by its owner.
    void setDownloaded(std::function<bool(const ArticleRef& article)> isDownloaded);
    // The article behind index, or nothing for a branch or the placeholder.
    std::optional<ArticleRef> articleAt(const QModelIndex& index) const;

    QModelIndex indexOf(int node) const;
    // The tree's node behind index; -1 for the placeholder or no index.
    int nodeAt(const QModelIndex& index) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    bool isDownloaded(int node) const;

    std::shared_ptr<const CatalogueTree> m_tree;
    std::function<bool(const ArticleRef&)> m_isDownloaded;
    QIcon m_downloadedIcon;
    QString m_placeholder;
};

} // namespace kb
