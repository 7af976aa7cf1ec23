#include "content/CharacterReference.h"

#include "content/TextCodec.h"

#include <algorithm>
#include <iterator>

namespace kb {

namespace {

struct NamedReference {
    std::string_view name;
    char32_t codePoint;
};

// Sorted by name, for a binary search. A no-break space reads as a plain one: the learner types
// a plain space in dictation.
constexpr NamedReference kNamedReferences[] = {
    {"amp", U'&'},         {"apos", U'\''},       {"bull", U'\u2022'},   {"cent", U'\u00A2'},
    {"copy", U'\u00A9'},   {"deg", U'\u00B0'},    {"euro", U'\u20AC'},   {"gt", U'>'},
    {"hellip", U'\u2026'}, {"iexcl", U'\u00A1'},  {"iquest", U'\u00BF'}, {"laquo", U'\u00AB'},
    {"ldquo", U'\u201C'},  {"lrm", U'\u200E'},    {"lsquo", U'\u2018'},  {"lt", U'<'},
    {"mdash", U'\u2014'},  {"middot", U'\u00B7'}, {"nbsp", U' '},        {"ndash", U'\u2013'},
    {"pound", U'\u00A3'},  {"quot", U'"'},        {"raquo", U'\u00BB'},  {"rdquo", U'\u201D'},
    {"reg", U'\u00AE'},    {"rlm", U'\u200F'},    {"rsquo", U'\u2019'},  {"sect", U'\u00A7'},
    {"shy", U'\u00AD'},    {"times", U'\u00D7'},  {"trade", U'\u2122'},  {"yen", U'\u00A5'},
    {"zwj", U'\u200D'},    {"zwnj", U'\u200C'},
};
static_assert(std::ranges::is_sorted(kNamedReferences, {}, &NamedReference::name));
constexpr std::size_t kLongestName = 6;
constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kLastCodePoint = 0x10FFFF;
constexpr char32_t kDelete = 0x7F;
constexpr char32_t kLastC1Control = 0x9F;
constexpr char32_t kFirstSurrogate = 0xD800;
constexpr char32_t kLastSurrogate = 0xDFFF;
constexpr char32_t kDecimalBase = 10;
constexpr char32_t kHexBase = 16;
constexpr char32_t kHexLetterValue = 10;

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
    const bool control =
        (value < U' ' && value != U'\t' && value != U'\n') || (value >= kDelete && value <= kLastC1Control);
    const bool noCharacter = value > kLastCodePoint || (value >= kFirstSurrogate && value <= kLastSurrogate);
    appendUtf8(out, control || noCharacter ? kReplacement : value);
    return i;
}

} // namespace

std::size_t decodeCharacterReference(std::string_view text, std::string& out) {
    if (text.size() < 2 || text[0] != '&')
        return 0;
    if (text[1] == '#')
        return numericReference(text, out);
    std::size_t end = 1;
    while (end < text.size() && end <= kLongestName && isAsciiAlnum(text[end]))
        ++end;
    if (end >= text.size() || text[end] != ';')
        return 0;
    const std::string_view name = text.substr(1, end - 1);
    const auto* found =
        std::lower_bound(std::begin(kNamedReferences), std::end(kNamedReferences), name,
                         [](const NamedReference& r, std::string_view n) { return r.name < n; });
    if (found == std::end(kNamedReferences) || found->name != name)
        return 0;
    appendUtf8(out, found->codePoint);
    return end + 1;
}

} // namespace kb
