#pragma once

#include <QSlider>
#include <QVector>

#include <array>

namespace kb {

// The timeline, in milliseconds. It keeps two positions apart: the stored position (the user's last
// scroll, or what code sets) and the thumb shown, which playback moves without touching
// the stored one. Behind the groove it paints the file's loudness and where its sentences
// start, once they are known. It paints the A-B stretch as a selection band and reports every mouse
// button release as `released`. With the focus on it, the arrow keys move five seconds, Page
// Up/Down thirty, Home and End to the ends, each reported as a release; the wheel never
// reports, so scrolling over it never seeks.
class TimelineSlider : public QSlider {
    Q_OBJECT
public:
    explicit TimelineSlider(QWidget* parent = nullptr);

    int position() const { return m_position; }
    void setPosition(int position);
    // Moves only the thumb shown; the stored position stays.
    void setThumbPosition(int position);
    int thumbPosition() const { return value(); }

    // The A-B stretch, painted as a band; an empty or reversed one paints nothing.
    int selectionStart() const { return m_selStart; }
    int selectionEnd() const { return m_selEnd; }
    void setSelectionStart(int positionMs);
    void setSelectionEnd(int positionMs);

    // The file's loudness, one value (0 to 1) per frameMs; an empty one paints none. While the
    // timeline is not in use, its length becomes the timeline's range.
    void setEnvelope(const QVector<float>& envelope, int frameMs);
    // Where the sentences start, painted as ticks; an empty list paints none.
    void setSentenceMarks(const QVector<int>& startsMs);
    const QVector<int>& sentenceMarks() const { return m_marks; }
    // Sentence starts and ends the learner moved, painted as ticks of their own colour across
    // the whole height.
    void setMovedBounds(const QVector<int>& boundsMs);
    const QVector<int>& movedBounds() const { return m_movedBounds; }
    // Where practice stands waiting for the learner, painted as a marker; -1 for none.
    void setWaitMark(int positionMs);
    int waitMark() const { return m_waitMs; }

    static constexpr int kKeyStepMs = 5000;
    static constexpr int kPageStepMs = 30000;

signals:
    // The user let go of the mouse (or moved with a key): the stored position is where
    // playback should go.
    void released();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int m_position = 0;
    int m_selStart = 0;
    int m_selEnd = 0;
    bool m_codeMove = false;
    QVector<float> m_envelope;
    int m_frameMs = 1;
    QVector<int> m_marks;
    QVector<int> m_movedBounds;
    int m_waitMs = -1;
    // The envelope's peak per pixel column, worked out again when the width, the range or the
    // file changes.
    QVector<float> m_columnPeaks;
    std::array<int, 3> m_peaksFor{}; // the span, minimum and maximum they were worked out for
};

} // namespace kb
