#pragma once

#include <QStyledItemDelegate>

class QTreeView;

namespace kb {

// Text wrapped at its column's width in a tree view with word wrap on: the view asks for row
// heights without saying how wide the column is, and would measure the text on one line.
class WrappedTextDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit WrappedTextDelegate(QTreeView& view);

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QTreeView& m_view;
};

} // namespace kb
