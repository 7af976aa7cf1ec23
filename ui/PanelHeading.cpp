/*
 * Builds a panel's heading label: a fixed 24-pixel height, a 10-pixel text indent, and a
 * stylesheet giving bold white text on teal.
 */
#include "ui/PanelHeading.h"

#include <QLabel>

namespace kb {

namespace {
constexpr int kHeadingHeight = 24;
constexpr int kTextIndent = 10;
} // namespace

QLabel* panelHeading(const QString& text, QWidget* parent) {
    auto* heading = new QLabel(text, parent);
    heading->setFixedHeight(kHeadingHeight);
    heading->setIndent(kTextIndent);
    heading->setStyleSheet(
        QStringLiteral("QLabel { background: #2a7d80; color: white; font-weight: bold; }"));
    return heading;
}

} // namespace kb
