/*
 * A hand-drawn slider with its own range and value. setValue and the range setters change the
 * value without any signal. A left press and each move while dragging turn the mouse's x into a
 * value through valueAt and emit it. Values up to two past either end are emitted, but only values
 * inside the range move the thumb. paintEvent draws the track inset by half a thumb at each end
 * and a square thumb placed by the value.
 */
#include "ui/JvTracker.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kb {

namespace {
constexpr int kThumbSize = 10;
constexpr int kTrackHeight = 2;
// How far past an end a drag may report: far enough for the handler to see it left the range.
constexpr int kOvershoot = 2;
const QColor kTrackColour(0, 128, 0);
} // namespace

JvTracker::JvTracker(QWidget* parent)
    : QWidget(parent) {
    setCursor(Qt::PointingHandCursor);
}

void JvTracker::setValue(int value) {
    // A value outside the range, or one equal to the current value, changes nothing and does not
    // repaint.
    if (value < m_minimum || value > m_maximum || value == m_value)
        return;
    m_value = value;
    update();
}

void JvTracker::setMinimum(int minimum) {
    m_minimum = minimum;
    // Raising the minimum pulls the value up to it, so the value stays inside the range.
    m_value = std::max(m_value, m_minimum);
    update();
}

void JvTracker::setMaximum(int maximum) {
    m_maximum = maximum;
    // Lowering the maximum pulls the value down to it.
    m_value = std::min(m_value, m_maximum);
    update();
}

int JvTracker::valueAt(int x) const {
    // Half a thumb is left at each end; a widget no wider than the thumb still gets a span of 1,
    // so the division below never divides by zero.
    const int span = std::max(1, width() - kThumbSize);
    // With width 265 and range 0 to 255, span is 255: x 5 gives 0, x 260 gives 255, and x 0 gives
    // -5, which the clamp below turns into -2.
    const double raw = m_minimum + double(x - kThumbSize / 2) * (m_maximum - m_minimum) / span;
    const int v = int(std::lround(raw));
    return std::clamp(v, m_minimum - kOvershoot, m_maximum + kOvershoot);
}

void JvTracker::report(int x) {
    const int v = valueAt(x);
    // A value past the ends is emitted but leaves the thumb where it was.
    if (v >= m_minimum && v <= m_maximum) {
        m_value = v;
        update();
    }
    // The value is emitted on each press and move, even when it repeats.
    emit changedValue(v);
}

void JvTracker::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    // Other buttons neither start a drag nor report.
    m_dragging = true;
    report(event->position().toPoint().x());
}

void JvTracker::mouseMoveEvent(QMouseEvent* event) {
    if (m_dragging)
        report(event->position().toPoint().x());
}

void JvTracker::mouseReleaseEvent(QMouseEvent*) {
    m_dragging = false;
}

void JvTracker::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    const int y = height() / 2;
    p.fillRect(QRect(kThumbSize / 2, y - kTrackHeight / 2, width() - kThumbSize, kTrackHeight), kTrackColour);
    const int span = std::max(1, m_maximum - m_minimum);
    // The thumb's left edge moves over width less one thumb: with width 265, range 0 to 255 and
    // value 255, it sits at x 255 and ends at the right edge.
    const int x = (m_value - m_minimum) * (width() - kThumbSize) / span;
    const QRect thumb(x, y - kThumbSize / 2, kThumbSize, kThumbSize);
    p.setPen(palette().color(QPalette::Dark));
    p.setBrush(palette().color(QPalette::Button));
    // Shrunk by one pixel so the pen's right and bottom lines fall inside the thumb.
    p.drawRect(thumb.adjusted(0, 0, -1, -1));
}

} // namespace kb
