/*
 * Picks a transcript reader by file extension and runs it on bytes decoded to UTF-8. Zero
 * characters are first turned into U+FFFD, so the line cutter does not stop at them. An empty
 * decoded text is refused before any reader runs.
 */
#include "content/Transcript.h"

#include "content/AssSubtitles.h"
#include "content/ContentError.h"
#include "content/Lrc.h"
#include "content/SubtitleBlocks.h"
#include "content/TextCodec.h"
#include "content/WebVtt.h"

#include <algorithm>
#include <cctype>
#include <iterator>

namespace kb {

namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// The readers cut lines where the lists stop at a zero character; in a transcript it is only
// an unreadable character, as the WebVTT parser reads it.
std::string withoutZeros(std::string text) {
    // Text without a zero is returned as it came, with no second buffer built.
    if (text.find('\0') == std::string::npos)
        return text;
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '\0')
            out += kReplacementCharacter;
        else
            out.push_back(c);
    }
    return out;
}

} // namespace

std::optional<TranscriptFormat> transcriptFormatFor(std::string_view fileName) {
    const std::size_t dot = fileName.rfind('.');
    // A dot before the last slash belongs to a directory: "a.b/notes" has no extension.
    if (dot == std::string_view::npos || fileName.find_first_of("/\\", dot) != std::string_view::npos)
        return std::nullopt;
    std::string extension(fileName.substr(dot + 1));
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    // Entries match kTranscriptExtensions by position. The static_assert checks only the counts,
    // so both arrays must keep the same order; the last two extensions both lead to Ass.
    static constexpr TranscriptFormat kFormats[] = {TranscriptFormat::WebVtt, TranscriptFormat::Srt,
                                                    TranscriptFormat::Lrc,    TranscriptFormat::Sbv,
                                                    TranscriptFormat::Ass,    TranscriptFormat::Ass};
    static_assert(std::size(kFormats) == std::size(kTranscriptExtensions));
    const auto found =
        std::find(std::begin(kTranscriptExtensions), std::end(kTranscriptExtensions), extension);
    if (found == std::end(kTranscriptExtensions))
        return std::nullopt;
    return kFormats[found - std::begin(kTranscriptExtensions)];
}

Transcript readTranscript(std::string_view bytes, TranscriptFormat format) {
    const std::string text = withoutZeros(decodeTranscriptBytes(bytes));
    // Checked after decoding, so a file holding only a byte-order mark is refused here too.
    if (text.empty())
        throw ContentError::transcriptRefused(ContentError::Kind::TranscriptEmpty);
    switch (format) {
    case TranscriptFormat::WebVtt:
        return readWebVtt(text);
    case TranscriptFormat::Srt:
        return readSrt(text);
    case TranscriptFormat::Lrc:
        return readLrc(text);
    case TranscriptFormat::Sbv:
        return readSbv(text);
    case TranscriptFormat::Ass:
        return readAss(text);
    }
    return {};
}

} // namespace kb
