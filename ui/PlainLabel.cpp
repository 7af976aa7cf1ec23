#include "ui/PlainLabel.h"

#include <QLabel>

namespace kb {

QLabel* plainLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace kb
