#include "ui/TimelineSlider.h"

#include <algorithm>

#include <QKeyEvent>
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

TimelineSlider::TimelineSlider(QWidget* parent)
    : QSlider(Qt::Horizontal, parent) {
    setPageStep(kClickStep);
    setSingleStep(kArrowStep);
    setTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // Any change the user makes becomes the stored position; moves made by code do not.
    connect(this, &QSlider::valueChanged, this, [this](int v) {
        if (!m_codeMove)
            m_position = v;
    });
}

void TimelineSlider::setPosition(int position) {
    setThumbPosition(position);
    m_position = value();
}

void TimelineSlider::setThumbPosition(int position) {
    m_codeMove = true;
    setValue(position);
    m_codeMove = false;
}

void TimelineSlider::setSelectionStart(int positionMs) {
    m_selStart = positionMs;
    update();
}

void TimelineSlider::setSelectionEnd(int positionMs) {
    m_selEnd = positionMs;
    update();
}

void TimelineSlider::mouseReleaseEvent(QMouseEvent* event) {
    QSlider::mouseReleaseEvent(event);
    emit released();
}

void TimelineSlider::keyPressEvent(QKeyEvent* event) {
    int target = m_position;
    switch (event->key()) {
    case Qt::Key_Left:
        target = value() - kKeyStepMs;
        break;
    case Qt::Key_Right:
        target = value() + kKeyStepMs;
        break;
    case Qt::Key_PageDown:
        target = value() - kPageStepMs;
        break;
    case Qt::Key_PageUp:
        target = value() + kPageStepMs;
        break;
    case Qt::Key_Home:
        target = minimum();
        break;
    case Qt::Key_End:
        target = maximum();
        break;
    default:
        QSlider::keyPressEvent(event);
        return;
    }
    if (event->modifiers() & Qt::ControlModifier) {
        event->ignore(); // the window's own seek keys
        return;
    }
    setPosition(std::clamp(target, minimum(), maximum()));
    emit released();
    event->accept();
}

void TimelineSlider::paintEvent(QPaintEvent* event) {
    if (m_selEnd > m_selStart && maximum() > minimum()) {
        QStyleOptionSlider opt;
        initStyleOption(&opt);
        const QRect groove = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
        const QRect handle = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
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
    QSlider::paintEvent(event);
}

} // namespace kb
