#pragma once

#include <QString>

#include <string_view>

namespace kb {

// The program's fixed texts are UTF-8 string views; the widgets want QStrings.
inline QString toQString(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

} // namespace kb
