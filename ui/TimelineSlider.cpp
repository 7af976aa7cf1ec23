/*
 * Implements the millisecond timeline as a horizontal slider that keeps a stored position apart
 * from the thumb shown, and paints loudness, a selection band, sentence ticks, moved bounds and a
 * wait marker before the standard slider draws on top. Code moves go through setThumbPosition,
 * which raises m_codeMove so the valueChanged handler leaves m_position alone. setPosition moves
 * the thumb and then copies the clamped value back. Mouse releases and key moves emit released,
 * telling listeners to seek to the stored position. paintEvent maps milliseconds to pixels with
 * the same groove and handle geometry the style uses, and caches the envelope's per-column peaks
 * by span and range.
 */
#include "ui/TimelineSlider.h"

#include <algorithm>
#include <cmath>
#include <limits>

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
constexpr int kMarkLength = 6;
constexpr int kWaveAlpha = 120;
const QColor kMovedBoundColour(0xd4, 0x9a, 0x06); // the stars' colour: the learner's own marks
constexpr int kWaitMarkWidth = 3;
// Room for the waveform above and below the groove.
constexpr int kHeight = 44;
} // namespace

TimelineSlider::TimelineSlider(QWidget* parent)
    : QSlider(Qt::Horizontal, parent) {
    setPageStep(kClickStep);
    setSingleStep(kArrowStep);
    // Tracking makes valueChanged fire during a drag, so m_position follows the thumb while the
    // mouse is held and is already current when released is emitted.
    setTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumHeight(kHeight);
    // Any change the user makes becomes the stored position; moves made by code do not.
    connect(this, &QSlider::valueChanged, this, [this](int v) {
        // m_codeMove is true only inside setThumbPosition, so playback moving the thumb never
        // overwrites the user's position.
        if (!m_codeMove)
            m_position = v;
    });
}

void TimelineSlider::setPosition(int position) {
    // setValue clamps to the range, so reading value() back stores the clamped number: with a
    // range of 0 to 60000, setPosition(70000) stores 60000.
    setThumbPosition(position);
    m_position = value();
}

void TimelineSlider::setThumbPosition(int position) {
    // The flag must be up before setValue, because valueChanged is emitted synchronously inside it
    // and the handler checks the flag then.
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
    // The base class ends the drag first, so value() and m_position hold the final place when
    // released is emitted.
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
    // Other keys, Up and Down among them, get QSlider's handling: it may change the value, which
    // updates m_position, but it emits no released.
    default:
        QSlider::keyPressEvent(event);
        return;
    }
    // With Ctrl held, the key is passed on before anything moves.
    if (event->modifiers() & Qt::ControlModifier) {
        event->ignore(); // the window's own seek keys
        return;
    }
    // The clamp is needed because value() plus or minus a step can leave the range: at 3000 ms,
    // Left gives -2000, clamped to 0.
    setPosition(std::clamp(target, minimum(), maximum()));
    emit released();
    event->accept();
}

void TimelineSlider::setEnvelope(const QVector<float>& envelope, int frameMs) {
    m_envelope = envelope;
    // A frame length under 1 is taken as 1, so each frame still maps to its own time below.
    m_frameMs = std::max(frameMs, 1);
    // Until playback says how long the file is, the envelope does, so it shows before Play.
    if (!isEnabled() && !envelope.isEmpty())
        setRange(0,
                 int(std::min<qint64>(qint64(envelope.size()) * m_frameMs, std::numeric_limits<int>::max())));
    // Emptying the cache key forces paintEvent to rebuild the column peaks for the new envelope
    // even when width and range are unchanged; no real key matches it, since peaks are only built
    // with a span above zero.
    m_peaksFor = {};
    update();
}

void TimelineSlider::setSentenceMarks(const QVector<int>& startsMs) {
    m_marks = startsMs;
    update();
}

void TimelineSlider::setMovedBounds(const QVector<int>& boundsMs) {
    m_movedBounds = boundsMs;
    update();
}

void TimelineSlider::setWaitMark(int positionMs) {
    m_waitMs = positionMs;
    update();
}

void TimelineSlider::paintEvent(QPaintEvent* event) {
    // With an empty range no value can be placed, so only the plain slider is drawn.
    if (maximum() <= minimum()) {
        QSlider::paintEvent(event);
        return;
    }
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
    // Values map onto the handle's travel rather than the whole groove: the handle's centre runs
    // from offset to offset + span, so marks line up with where the thumb sits for the same value.
    const int span = groove.width() - handle.width();
    const int offset = groove.x() + handle.width() / 2;
    const auto toX = [&](int v) {
        return offset + QStyle::sliderPositionFromValue(minimum(), maximum(), v, span);
    };
    const int middle = groove.center().y();
    QPainter p(this);

    if (!m_envelope.isEmpty() && span > 0) {
        if (const std::array key{span, minimum(), maximum()}; m_peaksFor != key) {
            m_peaksFor = key;
            // Each column shows the loudest frame it covers, so short words stay visible.
            m_columnPeaks.fill(0.0F, span + 1);
            float loudest = 0.0F;
            for (qsizetype i = 0; i < m_envelope.size(); ++i) {
                // Frame i starts at i*m_frameMs; times past the range are capped at maximum, so
                // late frames land in the last column. E.g. span 400, range 0 to 10000, frame 250
                // at 20 ms gives v 5000 and column 200.
                const int v = int(std::min<qint64>(i * m_frameMs, maximum()));
                const int column = QStyle::sliderPositionFromValue(minimum(), maximum(), v, span);
                m_columnPeaks[column] = std::max(m_columnPeaks[column], m_envelope[i]);
                loudest = std::max(loudest, m_envelope[i]);
            }
            // Peaks are scaled so the loudest frame reaches full height; an all-silent envelope
            // stays at zero and draws nothing.
            if (loudest > 0.0F)
                for (float& peak : m_columnPeaks)
                    peak /= loudest;
        }
        // The sentence ticks keep the edges to themselves.
        const int halfHeight = height() / 2 - kMarkLength - 1;
        QColor wave = palette().color(QPalette::Highlight);
        wave.setAlpha(isEnabled() ? kWaveAlpha : kWaveAlpha / 2);
        p.setPen(wave);
        for (int column = 0; column <= span; ++column) {
            // Loudness by its square root: quiet syllables stay visible beside loud ones.
            const int h = int(std::sqrt(m_columnPeaks[column]) * float(halfHeight));
            // Columns that round to zero height are skipped: with halfHeight 15, a peak of 0.25
            // gives h = 7 (its square root is 0.5), while a peak of 0.004 gives 0.
            if (h > 0)
                p.drawLine(offset + column, middle - h, offset + column, middle + h);
        }
    }
    if (m_selEnd > m_selStart) {
        const QRect band(toX(m_selStart), middle - kBandHeight / 2, toX(m_selEnd) - toX(m_selStart),
                         kBandHeight);
        p.fillRect(band, palette().color(QPalette::Highlight));
    }
    if (!m_marks.isEmpty()) {
        p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
        // One tick a pixel column: a transcript of many short cues costs no more than the width.
        int lastX = -1;
        for (int startMs : std::as_const(m_marks)) {
            const int x = toX(startMs);
            if (x == lastX)
                continue;
            lastX = x;
            // Each tick is kMarkLength pixels at the top edge and again at the bottom, leaving the
            // middle to the wave and the band.
            p.drawLine(x, 0, x, kMarkLength);
            p.drawLine(x, height() - 1 - kMarkLength, x, height() - 1);
        }
    }
    if (!m_movedBounds.isEmpty()) {
        p.setPen(kMovedBoundColour);
        // Moved bounds are drawn after the sentence ticks and over the full height, so they cover
        // a tick where the two fall together.
        for (int boundMs : std::as_const(m_movedBounds))
            p.drawLine(toX(boundMs), 0, toX(boundMs), height() - 1);
    }
    // A negative m_waitMs means no marker; the marker is kWaitMarkWidth pixels wide and centred on
    // the value.
    if (m_waitMs >= 0) {
        QColor wait = palette().color(QPalette::Highlight);
        p.fillRect(QRect(toX(m_waitMs) - kWaitMarkWidth / 2, 0, kWaitMarkWidth, height()), wait);
    }
    // The painter is ended before the base class paints the groove and handle over everything
    // drawn above.
    p.end();
    QSlider::paintEvent(event);
}

} // namespace kb
