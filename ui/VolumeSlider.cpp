/*
 * Draws a horizontal slider as a track with a square thumb and turns mouse positions back into
 * values. paintEvent and valueAt use the same span, the width minus one thumb, so the thumb's
 * centre lands where the pointer is. For example, at width 260 the span is 250, and a press at x
 * 130 clamps to 125 and gives value 125.
 */
#include "ui/VolumeSlider.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

#include <algorithm>

namespace kb {

namespace {
constexpr int kThumbSize = 10;
constexpr int kTrackHeight = 2;
constexpr int kStep = 10;
constexpr int kPageStep = 50;
const QColor kTrackColour(0, 128, 0);
} // namespace

VolumeSlider::VolumeSlider(QWidget* parent)
    : QSlider(Qt::Horizontal, parent) {
    setRange(0, kMaximum);
    setSingleStep(kStep);
    setPageStep(kPageStep);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(kThumbSize + 2);
}

void VolumeSlider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int y = height() / 2;
    // The floor of 1 keeps the span positive when the widget is narrower than the thumb, so Qt's
    // position and value conversions never get a zero span.
    const int span = std::max(1, width() - kThumbSize);
    p.fillRect(QRect(kThumbSize / 2, y - kTrackHeight / 2, span, kTrackHeight), kTrackColour);
    // x is the thumb's left edge, from 0 to span, so its centre travels along the track drawn from
    // kThumbSize / 2.
    const int x = QStyle::sliderPositionFromValue(minimum(), maximum(), value(), span);
    const QRect thumb(x, y - kThumbSize / 2, kThumbSize, kThumbSize);
    p.setPen(palette().color(hasFocus() ? QPalette::Highlight : QPalette::Dark));
    p.setBrush(palette().color(QPalette::Button));
    // A pen outline covers one extra pixel right and below, so the rectangle shrinks by one to
    // stay within the square.
    p.drawRect(thumb.adjusted(0, 0, -1, -1));
}

int VolumeSlider::valueAt(int x) const {
    const int span = std::max(1, width() - kThumbSize);
    // The pointer is taken as the thumb's centre, and positions off either end clamp to the
    // range's ends.
    return QStyle::sliderValueFromPosition(minimum(), maximum(), std::clamp(x - kThumbSize / 2, 0, span),
                                           span);
}

void VolumeSlider::mousePressEvent(QMouseEvent* event) {
    // Only the left button jumps and drags; other buttons keep QSlider's handling.
    if (event->button() != Qt::LeftButton) {
        QSlider::mousePressEvent(event);
        return;
    }
    // The thumb is held down before it moves, so the move reads as a drag until the release.
    setSliderDown(true);
    setSliderPosition(valueAt(event->position().toPoint().x()));
    event->accept();
}

void VolumeSlider::mouseMoveEvent(QMouseEvent* event) {
    // A move moves the thumb only between a left press and its release.
    if (isSliderDown())
        setSliderPosition(valueAt(event->position().toPoint().x()));
    event->accept();
}

void VolumeSlider::mouseReleaseEvent(QMouseEvent* event) {
    setSliderDown(false);
    event->accept();
}

} // namespace kb
