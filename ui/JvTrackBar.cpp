/*
 * A horizontal slider that keeps a stored position apart from the thumb and draws a highlighted
 * band for a selection. m_position follows every user change and setPosition. setThumbPosition
 * moves the thumb without touching it, because m_codeMove hides that move from the valueChanged
 * handler. paintEvent fills the band between the selection's start and end under the groove before
 * the slider draws itself, and a mouse release emits changed.
 */
#include "ui/JvTrackBar.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

namespace kb {

namespace {
constexpr int kClickStep = 2; // a click in the channel moves two milliseconds
constexpr int kArrowStep = 1;
constexpr int kBandHeight = 6;
} // namespace

JvTrackBar::JvTrackBar(QWidget* parent)
    : QSlider(Qt::Horizontal, parent) {
    setPageStep(kClickStep);
    setSingleStep(kArrowStep);
    setTracking(true);
    // Any change the user makes becomes the stored position; moves made by code do not.
    connect(this, &QSlider::valueChanged, this, [this](int v) {
        // m_codeMove is true only inside setThumbPosition, so every other change, by mouse or
        // keys, is stored.
        if (!m_codeMove)
            m_position = v;
    });
}

void JvTrackBar::setPosition(int position) {
    setThumbPosition(position);
    // The value is read back after setting, so a position outside the range is stored clamped:
    // with maximum 100, setPosition(150) stores 100.
    m_position = value();
}

void JvTrackBar::setThumbPosition(int position) {
    m_codeMove = true;
    setValue(position);
    m_codeMove = false;
}

void JvTrackBar::setSelStart(int v) {
    m_selStart = v;
    update();
}

void JvTrackBar::setSelEnd(int v) {
    m_selEnd = v;
    update();
}

void JvTrackBar::mouseReleaseEvent(QMouseEvent* event) {
    QSlider::mouseReleaseEvent(event);
    // changed comes on every release, even when the value did not move.
    emit changed();
}

void JvTrackBar::paintEvent(QPaintEvent* event) {
    // The band is drawn only for a selection of positive length and a range of more than one
    // value, which also keeps the division in sliderPositionFromValue safe.
    if (m_selEnd > m_selStart && maximum() > minimum()) {
        QStyleOptionSlider opt;
        initStyleOption(&opt);
        const QRect groove = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
        const QRect handle = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
        // The handle's centre travels the groove less one handle width. With a groove at x 0 and
        // 110 wide, a handle 10 wide and range 0 to 1000, span is 100 and offset 5, so value 500
        // lands at x 55.
        const int span = groove.width() - handle.width();
        const int offset = groove.x() + handle.width() / 2;
        const auto toX = [&](int v) {
            return offset + QStyle::sliderPositionFromValue(minimum(), maximum(), v, span);
        };
        QPainter p(this);
        const QRect band(toX(m_selStart), groove.center().y() - kBandHeight / 2,
                         toX(m_selEnd) - toX(m_selStart), kBandHeight);
        p.fillRect(band, palette().color(QPalette::Highlight));
    }
    // The slider is drawn after the band, so the groove and handle appear above it.
    QSlider::paintEvent(event);
}

} // namespace kb
