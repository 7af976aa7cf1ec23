#pragma once

#include <QLabel>
#include <QString>

#include <string_view>

namespace kb {

// The program's fixed texts are UTF-8 string views; the widgets want QStrings.
inline QString toQString(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// A label that sizes itself to its text, placed like a form places it.
inline QLabel* autoLabel(QWidget* parent, const char* name, int x, int y, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->move(x, y);
    label->adjustSize();
    return label;
}

} // namespace kb
