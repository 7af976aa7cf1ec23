#include "ui/WrappedTextDelegate.h"

#include <QTreeView>

namespace kb {

WrappedTextDelegate::WrappedTextDelegate(QTreeView& view)
    : QStyledItemDelegate(&view)
    , m_view(view) {}

QSize WrappedTextDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem sized(option);
    // The style wraps at the width of a valid rectangle; the height is its own to find.
    sized.rect = QRect(0, 0, m_view.columnWidth(index.column()), 1);
    return QStyledItemDelegate::sizeHint(sized, index);
}

} // namespace kb
