/*
 * Makes labels and tool tips that show outside text literally: the label is forced to plain
 * format, and the tool tip escapes its text into rich text.
 */
#include "ui/PlainLabel.h"

#include <QLabel>
#include <QTextDocument>

namespace kb {

QLabel* plainLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QString plainToolTip(const QString& text) {
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

} // namespace kb
