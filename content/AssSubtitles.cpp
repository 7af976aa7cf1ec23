/*
 * Turns ASS/SSA text into a Transcript line by line. readAss numbers the lines and feeds them to
 * an EventReader, which tracks whether it is inside the [Events] section, keeps the field layout
 * from the latest usable Format line, and splits each Dialogue line by it. The start and end
 * fields become a Cue's times. writeEventText passes the text field through a CueTextWriter,
 * dropping override blocks and, through drawingAfter, drawn shapes. Skipped events and finished
 * cues go to the shared TranscriptBuilder, whose finish() gives the result.
 */
#include "content/AssSubtitles.h"

#include "content/ClockTime.h"
#include "content/CueTextWriter.h"
#include "content/TextLines.h"
#include "content/TranscriptBuilder.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <vector>

namespace kb {

namespace {

constexpr std::string_view kEventsSection = "events";
constexpr std::string_view kFormatKey = "Format:";
constexpr std::string_view kDialogueKey = "Dialogue:";
// The events' fields when a script names none: where v4+ has Layer, v4 has Marked.
constexpr std::string_view kUsualFormat =
    "Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text";

// Compares byte by byte through unsigned char, as tolower requires for bytes above 127.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

// Which of an event's fields hold what a sentence needs.
struct EventFormat {
    std::size_t fieldCount = 0;
    std::size_t start = 0;
    std::size_t end = 0;
    std::size_t text = 0;
};

// The fields a Format line names, or none when it leaves out the times or the text.
std::optional<EventFormat> eventFormat(std::string_view names) {
    EventFormat format;
    std::optional<std::size_t> start;
    std::optional<std::size_t> end;
    std::optional<std::size_t> text;
    // Counts every comma-separated name, empty ones too, and the last of a repeated name wins; the
    // usual format gives 10 fields with start 1, end 2 and text 9.
    for (bool more = true; more; ++format.fieldCount) {
        const std::size_t comma = names.find(',');
        const std::string_view name = trimBlanks(names.substr(0, comma));
        if (equalsIgnoringCase(name, "Start"))
            start = format.fieldCount;
        else if (equalsIgnoringCase(name, "End"))
            end = format.fieldCount;
        else if (equalsIgnoringCase(name, "Text"))
            text = format.fieldCount;
        more = comma != std::string_view::npos;
        names.remove_prefix(more ? comma + 1 : names.size());
    }
    if (!start || !end || !text)
        return std::nullopt;
    format.start = *start;
    format.end = *end;
    format.text = *text;
    return format;
}

// {\p1} and larger scales start drawing mode, {\p0} ends it; \pos and \pbo are other tags.
bool drawingAfter(std::string_view block, bool drawing) {
    // Every \p followed by a digit sets the mode anew, so the last one in the block counts. In
    // "\pos(1,2)\p1" only \p1 matches and drawing starts, while "\p00" is all zeros and ends it.
    for (std::size_t tag = block.find('\\'); tag != std::string_view::npos; tag = block.find('\\', tag + 1)) {
        const std::size_t digits = tag + 2;
        if (digits < block.size() && block[tag + 1] == 'p' &&
            std::isdigit(static_cast<unsigned char>(block[digits]))) {
            const std::size_t digitsEnd =
                std::min(block.find_first_not_of("0123456789", digits), block.size());
            drawing =
                block.substr(digits, digitsEnd - digits).find_first_not_of('0') != std::string_view::npos;
        }
    }
    return drawing;
}

void writeEventText(std::string_view text, CueTextWriter& writer) {
    // Where the text's last '}' stands: a block never closed is text, and costs no search.
    const std::size_t lastClose = text.rfind('}');
    bool drawing = false;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        // A '{' opens a block only while a '}' lies after it, so the find below cannot fail; "a{b"
        // is written as text.
        if (c == '{' && lastClose != std::string_view::npos && lastClose > i) {
            const std::size_t close = text.find('}', i);
            drawing = drawingAfter(text.substr(i + 1, close - i - 1), drawing);
            i = close + 1;
            continue;
        }
        // Other backslash sequences stay ordinary text; in drawing mode \N, \n and \h are dropped
        // with everything else.
        if (c == '\\' && i + 1 < text.size() &&
            (text[i + 1] == 'N' || text[i + 1] == 'n' || text[i + 1] == 'h')) {
            if (!drawing)
                writer.put(text[i + 1] == 'h' ? ' ' : '\n');
            i += 2;
            continue;
        }
        if (!drawing)
            writer.put(c);
        ++i;
    }
}

class EventReader {
public:
    explicit EventReader(TranscriptBuilder& transcript)
        : m_transcript(transcript)
        , m_format(*eventFormat(kUsualFormat)) {}

    void line(std::string_view line, std::size_t lineNumber) {
        line = trimBlanks(line);
        if (line.starts_with('[') && line.ends_with(']')) {
            // Any bracketed header switches sections, and the name matches case-insensitively, so
            // "[events]" counts.
            m_inEvents = equalsIgnoringCase(line.substr(1, line.size() - 2), kEventsSection);
            return;
        }
        if (!m_inEvents)
            return;
        // Only "Format:" and "Dialogue:" lines act; Comment events and any other keys fall
        // through.
        if (line.starts_with(kFormatKey)) {
            // One that names no times or no text is broken: the usual order is more likely.
            if (const auto format = eventFormat(line.substr(kFormatKey.size())))
                m_format = *format;
        } else if (line.starts_with(kDialogueKey))
            dialogue(line.substr(kDialogueKey.size()), lineNumber);
    }

private:
    void dialogue(std::string_view values, std::size_t lineNumber) {
        // The last field takes the rest of the line: the text may hold commas.
        std::vector<std::string_view> fields;
        // Splits at no more than fieldCount - 1 commas: with the usual 10 fields,
        // "0,0:00:01.00,0:00:02.00,Default,,0,0,0,,Hi, there" leaves "Hi, there" as the text.
        while (fields.size() + 1 < m_format.fieldCount) {
            const std::size_t comma = values.find(',');
            if (comma == std::string_view::npos)
                break;
            fields.push_back(values.substr(0, comma));
            values.remove_prefix(comma + 1);
        }
        fields.push_back(values);
        if (fields.size() < m_format.fieldCount) {
            m_transcript.skip(lineNumber, SkipReason::TooFewFields);
            return;
        }
        // The times are trimmed first, so " 0:00:01.00" reads the same as "0:00:01.00".
        const auto startMs = clockTimeMs(trimBlanks(fields[m_format.start]), ClockStyle::Loose);
        const auto endMs = clockTimeMs(trimBlanks(fields[m_format.end]), ClockStyle::Loose);
        if (!startMs || !endMs) {
            m_transcript.skip(lineNumber, SkipReason::UnreadableTime);
            return;
        }
        Cue cue;
        cue.startMs = *startMs;
        cue.endMs = *endMs;
        // One writer serves every event, and moveInto hands what it gathered to the cue.
        writeEventText(fields[m_format.text], m_writer);
        m_writer.moveInto(cue);
        m_transcript.addCue(std::move(cue), lineNumber);
    }

    TranscriptBuilder& m_transcript;
    CueTextWriter m_writer;
    EventFormat m_format;
    bool m_inEvents = false;
};

} // namespace

Transcript readAss(std::string_view text) {
    TranscriptBuilder transcript;
    EventReader events(transcript);
    std::size_t lineNumber = 0;
    // Lines are numbered from 1 for the skip and cue records.
    forEachLine(text, [&](std::string_view line) {
        events.line(line, ++lineNumber);
        return true;
    });
    return std::move(transcript).finish();
}

} // namespace kb
