#include "content/Lrc.h"

#include "content/ClockTime.h"
#include "content/CueTextWriter.h"
#include "content/TextLines.h"
#include "content/TranscriptBuilder.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <optional>
#include <vector>

namespace kb {

namespace {

constexpr std::string_view kOffsetKey = "offset";
// A day: more would shift every line out of any recording.
constexpr std::int64_t kMaxOffsetMs = 24LL * 60 * 60 * 1000;
// Far more than the repeated lines of any song or lesson.
constexpr std::size_t kMaxCopiedTextBytes = 1024 * 1024;

// One line's text at one of its times.
struct TimedLine {
    std::int64_t timeMs = 0;
    std::string_view text;
    std::size_t lineNumber = 0;
};

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isMetadataKey(std::string_view key) {
    return !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    });
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

std::optional<std::int64_t> offsetMs(std::string_view value) {
    value = trimBlanks(value);
    const bool negative = value.starts_with('-');
    if (negative || value.starts_with('+'))
        value.remove_prefix(1);
    const auto ms = decimalValue(value, kMaxOffsetMs);
    if (!ms)
        return std::nullopt;
    return negative ? -*ms : *ms;
}

// A line's text with its "<mm:ss.xx>" word times, which the offset moves too.
Cue written(std::string_view text, std::int64_t offsetMs) {
    CueTextWriter writer;
    // Where the text's last '>' stands: a '<' never closed costs no search.
    const std::size_t lastClose = text.rfind('>');
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '<' && i + 1 < text.size() && isDigit(text[i + 1]) &&
            lastClose != std::string_view::npos && lastClose > i) {
            const std::size_t close = text.find('>', i);
            if (const auto ms = clockTimeMs(text.substr(i + 1, close - i - 1), ClockStyle::Loose))
                writer.markWord(std::max<std::int64_t>(0, *ms - offsetMs));
            i = close + 1;
            continue;
        }
        writer.put(text[i++]);
    }
    Cue cue;
    writer.moveInto(cue);
    return cue;
}

class LineReader {
public:
    explicit LineReader(TranscriptBuilder& transcript)
        : m_transcript(transcript) {}

    void line(std::string_view line, std::size_t lineNumber) {
        std::string_view rest = trimBlanks(line);
        const std::size_t timesBefore = m_lines.size();
        bool tagged = false;
        while (rest.starts_with('[')) {
            const std::size_t close = rest.find(']');
            if (close == std::string_view::npos)
                break;
            const std::string_view tag = trimBlanks(rest.substr(1, close - 1));
            const std::size_t colon = tag.find(':');
            if (!tag.empty() && isDigit(tag.front())) {
                if (const auto ms = clockTimeMs(tag, ClockStyle::Loose)) {
                    m_lines.push_back({*ms, {}, lineNumber});
                } else {
                    m_transcript.skip(lineNumber, SkipReason::UnreadableTime);
                    m_lines.resize(timesBefore);
                    return;
                }
            } else if (colon != std::string_view::npos && isMetadataKey(tag.substr(0, colon))) {
                if (equalsIgnoringCase(tag.substr(0, colon), kOffsetKey)) {
                    if (const auto ms = offsetMs(tag.substr(colon + 1)))
                        m_offsetMs = *ms;
                    else
                        m_transcript.skip(lineNumber, SkipReason::UnreadableOffset);
                }
            } else {
                break; // words in brackets, such as "[Chorus]"
            }
            tagged = true;
            rest = trimBlanks(rest.substr(close + 1));
        }
        // Each further time of a line holds a copy of its text: copies past a budget would let a
        // line of many tags cost far more than its length.
        const std::size_t times = m_lines.size() - timesBefore;
        const std::size_t copiedBytes = times > 1 ? (times - 1) * rest.size() : 0;
        if (m_copiedBytes + copiedBytes > kMaxCopiedTextBytes) {
            m_transcript.skip(lineNumber, SkipReason::TooManyTimes);
            m_lines.resize(timesBefore + 1);
        } else {
            m_copiedBytes += copiedBytes;
        }
        for (std::size_t i = timesBefore; i < m_lines.size(); ++i)
            m_lines[i].text = rest;
        if (!tagged && !rest.empty())
            m_transcript.skip(lineNumber, SkipReason::TextWithoutTime);
    }

    // Lines that share a time are one sentence, running to the next time.
    void finish() {
        for (TimedLine& line : m_lines)
            line.timeMs = std::max<std::int64_t>(0, line.timeMs - m_offsetMs);
        std::stable_sort(m_lines.begin(), m_lines.end(),
                         [](const TimedLine& a, const TimedLine& b) { return a.timeMs < b.timeMs; });
        std::size_t next = 0;
        while (next < m_lines.size()) {
            Cue cue;
            cue.startMs = m_lines[next].timeMs;
            std::size_t lineNumber = 0;
            for (; next < m_lines.size() && m_lines[next].timeMs == cue.startMs; ++next) {
                Cue line = written(m_lines[next].text, m_offsetMs);
                if (line.text.empty())
                    continue;
                if (lineNumber == 0) {
                    cue.text = std::move(line.text);
                    cue.words = std::move(line.words);
                    lineNumber = m_lines[next].lineNumber;
                } else {
                    // A translation: shown, never timed word by word.
                    cue.secondLine += (cue.secondLine.empty() ? "" : "\n") + line.text;
                }
            }
            cue.endMs = next < m_lines.size() ? m_lines[next].timeMs : Cue::kUntilTheEnd;
            if (lineNumber != 0)
                m_transcript.addCue(std::move(cue), lineNumber);
        }
    }

private:
    TranscriptBuilder& m_transcript;
    std::vector<TimedLine> m_lines;
    std::int64_t m_offsetMs = 0; // positive: the words come sooner than the tags say
    std::size_t m_copiedBytes = 0;
};

} // namespace

Transcript readLrc(std::string_view text) {
    TranscriptBuilder transcript;
    LineReader lines(transcript);
    std::size_t lineNumber = 0;
    forEachLine(text, [&](std::string_view line) {
        lines.line(line, ++lineNumber);
        return true;
    });
    lines.finish();
    return std::move(transcript).finish();
}

} // namespace kb
