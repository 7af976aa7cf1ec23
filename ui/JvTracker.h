#pragma once

#include <QWidget>

namespace kb {

// The volume slider: a thin green track and a square thumb. Values set by code are quiet
// (and ignored outside the range); pressing on the track and every move of a drag report
// the value under the mouse, which runs a little past either end while the mouse does.
class JvTracker : public QWidget {
    Q_OBJECT
public:
    explicit JvTracker(QWidget* parent = nullptr);

    int value() const { return m_value; }
    void setValue(int value);
    int minimum() const { return m_minimum; }
    int maximum() const { return m_maximum; }
    void setMinimum(int minimum);
    void setMaximum(int maximum);

    // The value a press or drag at this x reports.
    int valueAt(int x) const;

signals:
    void changedValue(int newValue);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void report(int x);

    int m_minimum = 0;
    int m_maximum = 255;
    int m_value = 0;
    bool m_dragging = false;
};

} // namespace kb
