#include "content/WebVtt.h"

#include "content/ClockTime.h"
#include "content/ContentError.h"
#include "content/CueTextWriter.h"
#include "content/TextLines.h"
#include "content/TranscriptBuilder.h"

#include <algorithm>
#include <optional>

namespace kb {

namespace {

constexpr std::string_view kSignature = "WEBVTT";
constexpr std::string_view kArrow = "-->";
constexpr std::string_view kTimestampCharacters = "0123456789:.";

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\f';
}

void skipBlanks(std::string_view& text) {
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
}

// word, alone or followed by a space or tab: how the signature and a block's keyword stand on
// their lines.
bool startsWithWord(std::string_view line, std::string_view word) {
    return line.starts_with(word) &&
           (line.size() == word.size() || line[word.size()] == ' ' || line[word.size()] == '\t');
}

std::optional<std::int64_t> takeTimestamp(std::string_view& text) {
    const std::size_t end = std::min(text.find_first_not_of(kTimestampCharacters), text.size());
    const auto ms = clockTimeMs(text.substr(0, end), ClockStyle::WebVtt);
    text.remove_prefix(end);
    return ms;
}

// "start --> end" and the cue settings after it, which a sentence does not need.
std::optional<Cue> cueTimes(std::string_view line) {
    skipBlanks(line);
    const auto start = takeTimestamp(line);
    skipBlanks(line);
    if (!start || !line.starts_with(kArrow))
        return std::nullopt;
    line.remove_prefix(kArrow.size());
    skipBlanks(line);
    const auto end = takeTimestamp(line);
    if (!end)
        return std::nullopt;
    Cue cue;
    cue.startMs = *start;
    cue.endMs = *end;
    return cue;
}

// The cue text parser's view of markup: a tag runs from '<' to the next '>' (or the end), an
// end tag starts with '/', a timestamp tag with a digit. Ruby text (<rt>) is a reading aid,
// not what is said, so it is left out.
void writeCueText(std::string_view text, CueTextWriter& writer) {
    bool inRubyText = false;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '<') {
            const std::size_t close = std::min(text.find('>', i + 1), text.size());
            const std::string_view tag = text.substr(i + 1, close - i - 1);
            i = close + 1;
            if (tag.starts_with('/')) {
                const std::string_view name = tag.substr(1);
                if (name == "rt" || name == "ruby")
                    inRubyText = false;
            } else if (!tag.empty() && tag.front() >= '0' && tag.front() <= '9') {
                if (const auto ms = clockTimeMs(tag, ClockStyle::WebVtt))
                    writer.markWord(*ms);
            } else if (tag.substr(0, tag.find_first_of(" \t\n\f.")) == "rt") {
                inRubyText = true;
            }
        } else if (inRubyText) {
            ++i;
        } else if (text[i] == '&') {
            i += writer.putReference(text.substr(i));
        } else {
            writer.put(text[i++]);
        }
    }
}

// Roll-up captions whose rows have scrolled up show a row of blanks under them.
bool endsWithBlankRow(std::string_view text) {
    const std::size_t lastLine = text.rfind('\n');
    return lastLine != std::string_view::npos &&
           std::all_of(text.begin() + std::ptrdiff_t(lastLine) + 1, text.end(), isBlank);
}

class BlockReader {
public:
    explicit BlockReader(TranscriptBuilder& transcript)
        : m_transcript(transcript) {}

    void line(std::string_view line, std::size_t lineNumber) {
        if (m_place == Place::Header) {
            if (line.empty()) {
                m_place = Place::BetweenBlocks;
                return;
            }
            if (line.find(kArrow) == std::string_view::npos)
                return;
            m_place = Place::BetweenBlocks;
        }
        if (m_place == Place::BetweenBlocks) {
            if (line.empty())
                return;
            startBlock(line, lineNumber);
        }
        ++m_lineCount;
        if (line.find(kArrow) != std::string_view::npos) {
            // The times stand on the block's first line, or on its second after an identifier;
            // any later line with an arrow starts the next block.
            if (m_lineCount == 1 || (m_lineCount == 2 && !m_seenArrow)) {
                m_seenArrow = true;
                m_cue = cueTimes(line);
                m_cueLineNumber = lineNumber;
                m_buffer.clear();
                if (!m_cue)
                    m_transcript.skip(lineNumber, SkipReason::UnreadableTime);
                return;
            }
            endBlock();
            this->line(line, lineNumber);
            return;
        }
        if (line.empty()) {
            endBlock();
            return;
        }
        if (!m_buffer.empty())
            m_buffer.push_back('\n');
        m_buffer += line;
    }

    void endBlock() {
        if (m_place != Place::InBlock)
            return;
        m_place = Place::BetweenBlocks;
        if (m_cue) {
            writeCueText(m_buffer, m_writer);
            m_writer.moveInto(*m_cue);
            m_transcript.addCue(*std::move(m_cue), m_cueLineNumber, endsWithBlankRow(m_buffer));
        } else if (!m_seenArrow && !startsWithWord(m_firstLine, "NOTE") &&
                   !startsWithWord(m_firstLine, "STYLE") && !startsWithWord(m_firstLine, "REGION")) {
            m_transcript.skip(m_blockLineNumber, SkipReason::TextWithoutTime);
        }
    }

private:
    enum class Place { Header, BetweenBlocks, InBlock };

    void startBlock(std::string_view firstLine, std::size_t lineNumber) {
        m_place = Place::InBlock;
        m_firstLine = firstLine;
        m_blockLineNumber = lineNumber;
        m_lineCount = 0;
        m_seenArrow = false;
        m_cue.reset();
        m_buffer.clear();
    }

    TranscriptBuilder& m_transcript;
    CueTextWriter m_writer;
    Place m_place = Place::Header;
    std::string_view m_firstLine;
    std::size_t m_blockLineNumber = 0;
    std::size_t m_lineCount = 0;
    bool m_seenArrow = false;
    std::optional<Cue> m_cue;
    std::size_t m_cueLineNumber = 0;
    std::string m_buffer; // the block's lines after the times: the cue text
};

} // namespace

Transcript readWebVtt(std::string_view text) {
    TranscriptBuilder transcript;
    BlockReader blocks(transcript);
    std::size_t lineNumber = 0;
    forEachLine(text, [&](std::string_view line) {
        if (++lineNumber == 1) {
            if (!startsWithWord(line, kSignature))
                throw ContentError::transcriptRefused(ContentError::Kind::NotWebVtt);
        } else {
            blocks.line(line, lineNumber);
        }
        return true;
    });
    if (lineNumber == 0)
        throw ContentError::transcriptRefused(ContentError::Kind::TranscriptEmpty);
    blocks.endBlock();
    return std::move(transcript).finish();
}

} // namespace kb
