/*
 * Prepares text taken from feeds for display and for HTML. plainFeedTitle combines several steps
 * in a fixed order: it strips tags, decodes character references, trims and collapses blanks with
 * the same blank set as trimmedFeedText, and maps C1 controls with withWindows1252Controls last.
 */
#include "content/FeedText.h"

#include "content/CharacterReference.h"
#include "content/TextCodec.h"

#include <array>

namespace kb {

namespace {

constexpr unsigned char kC1Lead = 0xC2;
constexpr unsigned char kFirstC1 = 0x80;
constexpr unsigned char kLastC1 = 0x9F;
constexpr unsigned char kContinuationMask = 0xC0;
constexpr unsigned char kContinuation = 0x80;

// windows-1252's characters for the bytes 0x80-0x9F; 0 where it has none (the control stays).
constexpr std::array<char32_t, kLastC1 - kFirstC1 + 1> kWindows1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

std::string_view trimmedFeedText(std::string_view s) {
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

std::string_view utf8Prefix(std::string_view s, std::size_t maxBytes) {
    if (s.size() <= maxBytes)
        return s;
    // Example: "aé" is 61 C3 A9; with maxBytes 2, s[2] is the continuation byte A9, so end steps
    // back to 1 and only "a" is kept.
    std::size_t end = maxBytes;
    // Step back over continuation bytes to the start of the character that would be cut.
    while (end > 0 && (static_cast<unsigned char>(s[end]) & kContinuationMask) == kContinuation)
        --end;
    return s.substr(0, end);
}

std::string withWindows1252Controls(std::string s) {
    // Each C1 control is 0xC2 followed by 0x80-0x9F in UTF-8, so text without a 0xC2 byte comes
    // back untouched.
    if (s.find(static_cast<char>(kC1Lead)) == std::string::npos)
        return s;
    std::string out;
    // A replaced two-byte pair grows to at most three bytes, so one and a half times the input is
    // enough.
    out.reserve(s.size() + s.size() / 2);
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto next = i + 1 < s.size() ? static_cast<unsigned char>(s[i + 1]) : 0;
        // Pairs whose table entry is 0 are copied unchanged, as is a final 0xC2 with nothing after
        // it.
        if (static_cast<unsigned char>(s[i]) == kC1Lead && next >= kFirstC1 && next <= kLastC1 &&
            kWindows1252High[next - kFirstC1] != 0) {
            appendUtf8(out, kWindows1252High[next - kFirstC1]);
            ++i;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

void appendEscapedHtml(std::string& out, std::string_view text) {
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out.push_back(c);
        }
    }
}

std::string plainFeedTitle(std::string_view text, bool isHtml) {
    std::string untagged;
    if (isHtml) {
        bool inTag = false;
        for (const char c : text) {
            // Everything from a '<' to the next '>' is dropped: "a <b>x</b>" gives "a x". A '>'
            // outside a tag is kept.
            if (c == '<')
                inTag = true;
            else if (c == '>' && inTag)
                inTag = false;
            else if (!inTag)
                untagged.push_back(c);
        }
        text = untagged;
    }
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        // A reference that decodes is appended and skipped by its length; otherwise the single
        // byte, '&' included, is copied. Each reference is decoded once.
        const std::size_t length = text[i] == '&' ? decodeCharacterReference(text.substr(i), decoded) : 0;
        if (length == 0)
            decoded.push_back(text[i++]);
        else
            i += length;
    }
    std::string out;
    out.reserve(decoded.size());
    bool blank = false;
    for (const char c : trimmedFeedText(decoded)) {
        if (isBlank(c)) {
            blank = true;
            continue;
        }
        if (blank)
            out.push_back(' ');
        blank = false;
        out.push_back(c);
    }
    return withWindows1252Controls(std::move(out));
}

} // namespace kb
