#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace kb {

// The strip over a panel ("课程目录", "澜雀快讯"): the program's teal with white text, drawn
// as text so it is sharp at any scale and readable by a screen reader.
QLabel* panelHeading(const QString& text, QWidget* parent);

} // namespace kb
