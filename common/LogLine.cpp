/*
 * Makes outside text fit for a one-line log and writes it to standard error. escapeControls walks
 * the text byte by byte and rewrites C0 controls, DEL and the two-byte UTF-8 form of C1 controls
 * as \xNN. logLine puts a fixed prefix before the escaped text and a newline after it.
 */
#include "common/LogLine.h"

#include <cstdio>

namespace kb {

namespace {

constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kDelete = 0x7f;
// U+0080 to U+009F are C2 80 to C2 9F in UTF-8.
constexpr unsigned char kC1Lead = 0xc2;
constexpr unsigned char kC1First = 0x80;
constexpr unsigned char kC1Last = 0x9f;
constexpr std::string_view kPrefix = "kestrin-box: ";

// Lowercase hex, high nibble first: 0x1b becomes \x1b.
void appendEscaped(std::string& out, unsigned char c) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\x";
    out += kHex[c >> 4];
    out += kHex[c & 0xf];
}

} // namespace

std::string escapeControls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < kFirstPrintable || c == kDelete) {
            appendEscaped(out, c);
        } else if (c == kC1Lead && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= kC1First &&
                   static_cast<unsigned char>(text[i + 1]) <= kC1Last) {
            // Both bytes of a C1 pair are escaped and skipped together; a lone C2 or any other
            // UTF-8 sequence passes through unchanged.
            appendEscaped(out, c);
            appendEscaped(out, static_cast<unsigned char>(text[++i]));
        } else {
            out += text[i];
        }
    }
    return out;
}

void logLine(std::string_view text) {
    const std::string line = std::string(kPrefix) + escapeControls(text) + '\n';
    // One write, so lines from several threads do not interleave.
    std::fwrite(line.data(), 1, line.size(), stderr);
}

} // namespace kb
