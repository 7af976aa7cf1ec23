/*
 * Elision happens only at paint time: text() keeps the whole string, paintEvent draws a copy cut
 * to the contents rectangle, and updateToolTip compares the full width with that rectangle after
 * each new text, resize or font change.
 */
#include "ui/ElidedLabel.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>

namespace kb {

ElidedLabel::ElidedLabel(QWidget* parent)
    : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    // As wide as the text when there is room, narrower when there is not.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// A plain setText leaves the tooltip as it was until the next resize or font change.
void ElidedLabel::showText(const QString& text) {
    setText(text);
    updateToolTip();
}

QSize ElidedLabel::minimumSizeHint() const {
    const QSize hint = QLabel::minimumSizeHint();
    // The minimum width is one ellipsis, so a layout may shrink the label until only "…" shows.
    return {fontMetrics().horizontalAdvance(QStringLiteral("…")), hint.height()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect room = contentsRect();
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, room.width());
    // Drawn through the style so alignment, palette, enabled state and foreground role apply to
    // the cut text as QLabel would apply them.
    style()->drawItemText(&painter, room, int(alignment()), palette(), isEnabled(), shown, foregroundRole());
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    updateToolTip();
}

void ElidedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        updateToolTip();
}

void ElidedLabel::updateToolTip() {
    const bool cut = fontMetrics().horizontalAdvance(text()) > contentsRect().width();
    setToolTip(cut ? text() : QString());
}

} // namespace kb
