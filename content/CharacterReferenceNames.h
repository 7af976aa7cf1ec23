#pragma once

#include <span>
#include <string_view>

namespace kb {

// One of HTML's named character references: "&name;" stands for one or two characters.
struct NamedCharacterReference {
    std::string_view name; // without '&' and ';'
    char32_t first = 0;
    char32_t second = 0; // 0 when the name stands for one character
    bool legacy = false; // also read without ';', as browsers still read "&amp" and "&copy"
};

// All of HTML's named character references, sorted by name.
std::span<const NamedCharacterReference> namedCharacterReferences();

} // namespace kb
