/*
 * Converts bytes to UTF-8: UTF-16 by hand, other character sets through iconv, and UTF-8 checked
 * or repaired with one shared character scanner. decodeListBytes and decodeTranscriptBytes pick a
 * route by byte-order mark. Without a mark, lists fall back to the ANSI code page, while
 * transcripts keep valid UTF-8 or fall back to GB18030. Undecodable input becomes "?" on the ANSI
 * route and U+FFFD on the others.
 */
#include "content/TextCodec.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <optional>

#include <iconv.h>

namespace kb {

// The byte count follows the code point's range; e.g. U+00E9 becomes 0xC0|(0xE9>>6)=0xC3, then
// 0x80|(0xE9&0x3F)=0xA9.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

namespace {

constexpr const char* kAnsiCharset = "CP936";
// A superset of GBK that covers all of Unicode: what Chinese transcript files not in UTF-8 use.
constexpr const char* kChineseCharset = "GB18030";
constexpr std::string_view kMarkUtf16Le = "\xFF\xFE";
constexpr std::string_view kMarkUtf16Be = "\xFE\xFF";
constexpr std::string_view kMarkUtf8 = "\xEF\xBB\xBF";
constexpr std::string_view kUndecodable = "?";
constexpr char32_t kReplacement = 0xFFFD;
constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";
constexpr std::size_t kIconvBlockBytes = 4096;

std::string utf16ToUtf8(std::string_view bytes, bool bigEndian) {
    std::string out;
    out.reserve(bytes.size());
    auto unitAt = [&](std::size_t i) -> char16_t {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        return static_cast<char16_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
    };
    const std::size_t units = bytes.size() / 2; // a dangling odd byte is no character
    for (std::size_t u = 0; u < units; ++u) {
        const char16_t unit = unitAt(u * 2);
        // A high surrogate followed by a low one combines: D83D DE00 gives 0x10000 + (0x3D<<10) +
        // 0x200 = U+1F600.
        if (unit >= 0xD800 && unit <= 0xDBFF && u + 1 < units) {
            const char16_t low = unitAt((u + 1) * 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                appendUtf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(low) - 0xDC00));
                ++u;
                continue;
            }
        }
        // An unpaired surrogate, including a high one in the last unit, becomes U+FFFD.
        appendUtf8(out, unit >= 0xD800 && unit <= 0xDFFF ? kReplacement : char32_t(unit));
    }
    return out;
}

// The length of the well-formed UTF-8 character at s[i], or 0 when none starts there.
std::size_t utf8CharacterLength(std::string_view s, std::size_t i) {
    // An ASCII byte stands alone. A lead byte's high bits give how many continuation bytes follow
    // and the smallest value that may take that many.
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t extra = 0;
    char32_t cp = 0;
    char32_t minimum = 0;
    if (c < 0x80)
        return 1;
    if ((c & 0xE0) == 0xC0) {
        extra = 1, cp = c & 0x1F, minimum = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        extra = 2, cp = c & 0x0F, minimum = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        extra = 3, cp = c & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    // The character's last byte must lie inside s; a cut-off sequence is no character.
    if (i + extra >= s.size())
        return 0;
    for (std::size_t k = 1; k <= extra; ++k) {
        const auto t = static_cast<unsigned char>(s[i + k]);
        if ((t & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (t & 0x3F);
    }
    // Rejects overlong forms (C0 80 decodes below 0x80), values past U+10FFFF and surrogates.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return extra + 1;
}

} // namespace

std::string repairedUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t length = utf8CharacterLength(s, i);
        if (length == 0) {
            out += kReplacementUtf8;
            // Only one byte is replaced per failure, so a cut-off E4 B8 becomes two U+FFFD.
            ++i;
        } else {
            out.append(s.substr(i, length));
            i += length;
        }
    }
    return out;
}

namespace {

// The text of bytes that start with a UTF-16 byte-order mark, or none.
std::optional<std::string> utf16ByMark(std::string_view bytes) {
    if (bytes.starts_with(kMarkUtf16Le))
        return utf16ToUtf8(bytes.substr(kMarkUtf16Le.size()), false);
    if (bytes.starts_with(kMarkUtf16Be))
        return utf16ToUtf8(bytes.substr(kMarkUtf16Be.size()), true);
    return std::nullopt;
}

// bytes in charset as UTF-8 through cd, which it closes; each byte that cannot be decoded
// becomes undecodable.
std::string convertToUtf8(std::string_view bytes, iconv_t cd, std::string_view undecodable) {
    std::string out;
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        // Without the converter the ASCII part is still right; the rest is marked unreadable.
        for (char c : bytes) {
            if (static_cast<unsigned char>(c) < 0x80)
                out.push_back(c);
            else
                out += undecodable;
        }
        return out;
    }
    out.reserve(bytes.size() * 3 / 2);
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    std::array<char, kIconvBlockBytes> block{};
    while (inLeft > 0) {
        char* dst = block.data();
        std::size_t dstLeft = block.size();
        // Each pass converts as much as fits in the 4096-byte block. What was written is appended
        // whatever rc says, because iconv advances in, dst and their counts even when it stops
        // early.
        const std::size_t rc = iconv(cd, &in, &inLeft, &dst, &dstLeft);
        out.append(block.data(), block.size() - dstLeft);
        if (rc != static_cast<std::size_t>(-1))
            continue;
        // E2BIG only means the block filled; the loop appends it and calls again from where in
        // stopped.
        if (errno == E2BIG)
            continue;
        // An invalid or cut-off byte sequence: one unreadable character per byte, then go on.
        out += undecodable;
        ++in;
        --inLeft;
    }
    iconv_close(cd);
    return out;
}

// If iconv_open fails, the other overload receives (iconv_t)-1 and keeps only the ASCII bytes.
std::string convertToUtf8(std::string_view bytes, const char* charset, std::string_view undecodable) {
    return convertToUtf8(bytes, iconv_open("UTF-8", charset), undecodable);
}

} // namespace

bool isValidUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t length = utf8CharacterLength(s, i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

std::optional<std::string> charsetToUtf8(std::string_view bytes, const std::string& charset) {
    const iconv_t cd = iconv_open("UTF-8", charset.c_str());
    // Unlike the fixed-charset routes, an unknown set name is reported to the caller instead of
    // being reduced to ASCII.
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    return convertToUtf8(bytes, cd, kReplacementUtf8);
}

std::string ansiToUtf8(std::string_view bytes) {
    // On this route each undecodable byte becomes "?", not U+FFFD.
    return convertToUtf8(bytes, kAnsiCharset, kUndecodable);
}

std::string decodeListBytes(std::string_view bytes) {
    if (auto text = utf16ByMark(bytes))
        return *std::move(text);
    if (bytes.starts_with(kMarkUtf8)) {
        const std::string_view rest = bytes.substr(kMarkUtf8.size());
        return isValidUtf8(rest) ? std::string(rest) : std::string();
    }
    return ansiToUtf8(bytes);
}

std::string decodeTranscriptBytes(std::string_view bytes) {
    if (auto text = utf16ByMark(bytes))
        return *std::move(text);
    if (bytes.starts_with(kMarkUtf8)) {
        const std::string_view rest = bytes.substr(kMarkUtf8.size());
        // A UTF-8 mark is believed: stray bytes are repaired one at a time instead of the whole
        // text being read as GB18030.
        return repairedUtf8(rest);
    }
    // Valid UTF-8, pure ASCII included, is kept as is and never passes through iconv.
    return isValidUtf8(bytes) ? std::string(bytes) : convertToUtf8(bytes, kChineseCharset, kReplacementUtf8);
}

} // namespace kb
