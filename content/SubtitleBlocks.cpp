#include "content/SubtitleBlocks.h"

#include "content/ClockTime.h"
#include "content/CueTextWriter.h"
#include "content/TextLines.h"
#include "content/TranscriptBuilder.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <optional>
#include <vector>

namespace kb {

namespace {

constexpr std::string_view kSrtArrow = "-->";
constexpr std::string_view kSbvTimeCharacters = "0123456789:.,";
constexpr std::string_view kFormattingTags[] = {"b", "font", "i", "s", "u"};
constexpr std::size_t kLongestTagName = 4;
// Subtitle editors' style overrides such as {\an8} (place the line at the top).
constexpr std::string_view kOverrideStart = "{\\";

struct TimeLine {
    enum class Kind { Text, Unreadable, Times };
    Kind kind = Kind::Text;
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;
};

TimeLine timesOf(std::string_view start, std::string_view end) {
    const auto startMs = clockTimeMs(start, ClockStyle::Loose);
    const auto endMs = clockTimeMs(end, ClockStyle::Loose);
    if (!startMs || !endMs)
        return {TimeLine::Kind::Unreadable};
    return {TimeLine::Kind::Times, *startMs, *endMs};
}

TimeLine srtTimeLine(std::string_view line) {
    const std::size_t arrow = line.find(kSrtArrow);
    if (arrow == std::string_view::npos)
        return {};
    const std::string_view end = trimBlanks(line.substr(arrow + kSrtArrow.size()));
    return timesOf(trimBlanks(line.substr(0, arrow)), end.substr(0, end.find_first_of(" \t")));
}

TimeLine sbvTimeLine(std::string_view line) {
    line = trimBlanks(line);
    const std::size_t comma = line.find(',');
    if (line.find_first_not_of(kSbvTimeCharacters) != std::string_view::npos ||
        line.find(':') == std::string_view::npos || comma == std::string_view::npos)
        return {};
    return timesOf(line.substr(0, comma), line.substr(comma + 1));
}

bool isIndex(std::string_view line) {
    line = trimBlanks(line);
    return !line.empty() && line.find_first_not_of("0123456789") == std::string_view::npos;
}

// Where the formatting tag at line[at] ("<i>", "</font>", "<font color=…>") ends, or 0 when
// there is none. The caller knows a '>' follows, so the search always ends on one.
std::size_t formattingTagEnd(std::string_view line, std::size_t at) {
    std::size_t nameStart = at + 1;
    if (nameStart < line.size() && line[nameStart] == '/')
        ++nameStart;
    std::string name;
    std::size_t nameEnd = nameStart;
    for (; nameEnd < line.size() && name.size() <= kLongestTagName; ++nameEnd) {
        const char c = char(std::tolower(static_cast<unsigned char>(line[nameEnd])));
        if (c < 'a' || c > 'z')
            break;
        name.push_back(c);
    }
    const bool known =
        std::find(std::begin(kFormattingTags), std::end(kFormattingTags), name) != std::end(kFormattingTags);
    if (!known || nameEnd == line.size() || (line[nameEnd] != '>' && line[nameEnd] != ' '))
        return 0;
    return line.find('>', nameEnd) + 1;
}

void writeLine(std::string_view line, CueTextWriter& writer) {
    // Where the line's last '>' and '}' stand: a tag or override never closed costs no search.
    const std::size_t lastClose = line.rfind('>');
    const std::size_t lastBrace = line.rfind('}');
    std::size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == '<' && lastClose != std::string_view::npos && lastClose > i) {
            if (const std::size_t end = formattingTagEnd(line, i)) {
                i = end;
                continue;
            }
        } else if (c == '{' && line.substr(i).starts_with(kOverrideStart) &&
                   lastBrace != std::string_view::npos && lastBrace > i) {
            i = line.find('}', i) + 1;
            continue;
        } else if (c == '&') {
            i += writer.putReference(line.substr(i));
            continue;
        }
        writer.put(c);
        ++i;
    }
    writer.put('\n');
}

class BlockReader {
public:
    BlockReader(TranscriptBuilder& transcript, TimeLine (*timeLine)(std::string_view))
        : m_transcript(transcript)
        , m_timeLine(timeLine) {}

    void line(std::string_view line, std::size_t lineNumber) {
        const TimeLine time = m_timeLine(line);
        if (time.kind != TimeLine::Kind::Text) {
            // Without an empty line before it, the number just above the times is their index.
            if (m_cue && !m_cueLines.empty() && isIndex(m_cueLines.back()))
                m_cueLines.pop_back();
            endCue();
            if (m_looseLines > 1)
                m_transcript.skip(m_looseLineNumber, SkipReason::TextWithoutTime);
            m_looseLines = 0;
            m_inBrokenBlock = time.kind == TimeLine::Kind::Unreadable;
            if (m_inBrokenBlock) {
                m_transcript.skip(lineNumber, SkipReason::UnreadableTime);
                return;
            }
            m_cue.emplace();
            m_cue->startMs = time.startMs;
            m_cue->endMs = time.endMs;
            m_cueLineNumber = lineNumber;
            return;
        }
        if (trimBlanks(line).empty()) {
            // Rolling captions converted from WebVTT keep their blank rows as blanks: the empty
            // top row of a fresh screen stands right under the times, before the cue's text;
            // one under the text tells its rows have scrolled up.
            if (!line.empty() && m_cue) {
                if (m_cueLines.empty())
                    return;
                m_blankLastRow = true;
            }
            endBlock();
            return;
        }
        if (m_cue) {
            m_cueLines.push_back(line);
        } else if (!m_inBrokenBlock && m_looseLines++ == 0) {
            m_looseLineNumber = lineNumber;
        }
    }

    void endBlock() {
        endCue();
        if (m_looseLines > 0)
            m_transcript.skip(m_looseLineNumber, SkipReason::TextWithoutTime);
        m_looseLines = 0;
        m_inBrokenBlock = false;
    }

private:
    void endCue() {
        if (!m_cue)
            return;
        for (const std::string_view line : m_cueLines)
            writeLine(line, m_writer);
        m_writer.moveInto(*m_cue);
        m_transcript.addCue(*std::move(m_cue), m_cueLineNumber, m_blankLastRow);
        m_cue.reset();
        m_cueLines.clear();
        m_blankLastRow = false;
    }

    TranscriptBuilder& m_transcript;
    TimeLine (*m_timeLine)(std::string_view);
    CueTextWriter m_writer;
    std::optional<Cue> m_cue;
    std::size_t m_cueLineNumber = 0;
    std::vector<std::string_view> m_cueLines;
    bool m_blankLastRow = false;
    // Lines outside a cue since the last empty line: one is an index, more are text without a time.
    std::size_t m_looseLines = 0;
    std::size_t m_looseLineNumber = 0;
    bool m_inBrokenBlock = false; // the text of a block whose time could not be read
};

Transcript readBlocks(std::string_view text, TimeLine (*timeLine)(std::string_view)) {
    TranscriptBuilder transcript;
    BlockReader blocks(transcript, timeLine);
    std::size_t lineNumber = 0;
    forEachLine(text, [&](std::string_view line) {
        blocks.line(line, ++lineNumber);
        return true;
    });
    blocks.endBlock();
    return std::move(transcript).finish();
}

} // namespace

Transcript readSrt(std::string_view text) {
    return readBlocks(text, srtTimeLine);
}

Transcript readSbv(std::string_view text) {
    return readBlocks(text, sbvTimeLine);
}

} // namespace kb
