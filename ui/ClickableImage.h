#pragma once

#include <QLabel>

namespace kb {

// A picture that reacts to a click (the logo, the speaker icon).
class ClickableImage : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

} // namespace kb
