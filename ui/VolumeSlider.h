#pragma once

#include <QSlider>

namespace kb {

// The volume: a thin green track with a square thumb, 0 (silent) to kMaximum (full). It is a
// slider in every other way: it takes focus, moves with the arrow keys, Page Up/Down, Home
// and End, and tells assistive technology its value.
class VolumeSlider : public QSlider {
    Q_OBJECT
public:
    static constexpr int kMaximum = 250;

    explicit VolumeSlider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    // A press anywhere on the track moves the thumb there, and a drag follows the mouse.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int valueAt(int x) const;
};

} // namespace kb
