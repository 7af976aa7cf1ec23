#include "content/CharacterReference.h"

#include "content/CharacterReferenceNames.h"
#include "content/TextCodec.h"

#include <algorithm>
#include <iterator>

namespace kb {

namespace {

// HTML's longest name (without ';') and its longest legacy one.
constexpr std::size_t kLongestName = 31;
constexpr std::size_t kLongestLegacyName = 6;
constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kLastCodePoint = 0x10FFFF;
constexpr char32_t kDelete = 0x7F;
constexpr char32_t kLastC1Control = 0x9F;
constexpr char32_t kFirstSurrogate = 0xD800;
constexpr char32_t kLastSurrogate = 0xDFFF;
constexpr char32_t kDecimalBase = 10;
constexpr char32_t kHexBase = 16;
constexpr char32_t kHexLetterValue = 10;
constexpr char32_t kFirstC1Control = 0x80;
// What browsers read "&#128;" to "&#159;" as: the characters Windows-1252 has there, which
// old Windows tools wrote as numbers ("&#150;" for an en dash); 0 where it has none.
constexpr char32_t kWindows1252C1[] = {
    U'\u20AC', 0,         U'\u201A', U'\u0192', U'\u201E', U'\u2026', U'\u2020', U'\u2021',
    U'\u02C6', U'\u2030', U'\u0160', U'\u2039', U'\u0152', 0,         U'\u017D', 0,
    0,         U'\u2018', U'\u2019', U'\u201C', U'\u201D', U'\u2022', U'\u2013', U'\u2014',
    U'\u02DC', U'\u2122', U'\u0161', U'\u203A', U'\u0153', 0,         U'\u017E', U'\u0178',
};
static_assert(std::size(kWindows1252C1) == kLastC1Control - kFirstC1Control + 1);

bool isAsciiAlnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

int digitValue(char c, char32_t base) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (base == kHexBase && c >= 'a' && c <= 'f')
        return int(c - 'a' + kHexLetterValue);
    if (base == kHexBase && c >= 'A' && c <= 'F')
        return int(c - 'A' + kHexLetterValue);
    return -1;
}

std::size_t numericReference(std::string_view text, std::string& out) {
    std::size_t i = 2; // past "&#"
    char32_t base = kDecimalBase;
    if (i < text.size() && (text[i] == 'x' || text[i] == 'X')) {
        base = kHexBase;
        ++i;
    }
    const std::size_t firstDigit = i;
    char32_t value = 0;
    for (; i < text.size(); ++i) {
        const int digit = digitValue(text[i], base);
        if (digit < 0)
            break;
        // Held just past the last code point, so no count of digits overflows it.
        value = std::min<char32_t>(value * base + char32_t(digit), kLastCodePoint + 1);
    }
    if (i == firstDigit)
        return 0;
    if (i < text.size() && text[i] == ';')
        ++i;
    if (value >= kFirstC1Control && value <= kLastC1Control && kWindows1252C1[value - kFirstC1Control] != 0)
        value = kWindows1252C1[value - kFirstC1Control];
    const bool control =
        (value < U' ' && value != U'\t' && value != U'\n') || (value >= kDelete && value <= kLastC1Control);
    const bool noCharacter = value > kLastCodePoint || (value >= kFirstSurrogate && value <= kLastSurrogate);
    appendUtf8(out, control || noCharacter ? kReplacement : value);
    return i;
}

const NamedCharacterReference* findName(std::string_view name) {
    const auto names = namedCharacterReferences();
    const auto found = std::ranges::lower_bound(names, name, {}, &NamedCharacterReference::name);
    return found != names.end() && found->name == name ? &*found : nullptr;
}

// As the HTML tokenizer reads a named reference in text: the longest name that the text
// starts with. A name ended by ';' can only be the whole run of letters and digits; a shorter
// one is a legacy name read without its ';' ("&notit;" is "¬it;").
std::size_t namedReference(std::string_view text, std::string& out) {
    std::size_t runEnd = 1; // past '&'
    while (runEnd < text.size() && runEnd <= kLongestName + 1 && isAsciiAlnum(text[runEnd]))
        ++runEnd;
    const NamedCharacterReference* found = nullptr;
    std::size_t length = 0;
    if (runEnd < text.size() && text[runEnd] == ';') {
        found = findName(text.substr(1, runEnd - 1));
        length = runEnd + 1;
    }
    for (std::size_t nameLength = std::min(runEnd - 1, kLongestLegacyName); !found && nameLength > 0;
         --nameLength) {
        const NamedCharacterReference* legacy = findName(text.substr(1, nameLength));
        if (legacy && legacy->legacy) {
            found = legacy;
            length = nameLength + 1;
        }
    }
    if (!found)
        return 0;
    appendUtf8(out, found->first);
    if (found->second != 0)
        appendUtf8(out, found->second);
    return length;
}

} // namespace

std::size_t decodeCharacterReference(std::string_view text, std::string& out) {
    if (text.size() < 2 || text[0] != '&')
        return 0;
    if (text[1] == '#')
        return numericReference(text, out);
    return namedReference(text, out);
}

} // namespace kb
