#include "content/WebVtt.h"

#include "common/Error.h"
#include "content/TextLines.h"

#include <algorithm>
#include <iterator>
#include <optional>

namespace kb {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kArrow = "-->";
constexpr std::int64_t kMsPerSecond = 1000;
constexpr std::int64_t kSecondsPerMinute = 60;
constexpr std::int64_t kMinutesPerHour = 60;
constexpr std::int64_t kMaxMinuteOrSecond = 59;
// Over eleven years: no recording is longer, and times stay far from overflowing.
constexpr std::int64_t kMaxHours = 99999;
constexpr std::size_t kMaxDigits = 9;
constexpr std::int64_t kDecimalBase = 10;

// Digits only (no sign), at most kMaxDigits of them, so no value can overflow what is done
// with it.
std::optional<std::int64_t> number(std::string_view digits, std::size_t exactLength = 0) {
    if (digits.empty() || digits.size() > kMaxDigits || (exactLength && digits.size() != exactLength))
        return std::nullopt;
    std::int64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * kDecimalBase + (c - '0');
    }
    return value;
}

// [hh:]mm:ss.ttt
std::optional<std::int64_t> timestampMs(std::string_view text) {
    const std::size_t dot = text.rfind('.');
    if (dot == std::string_view::npos)
        return std::nullopt;
    const auto millis = number(text.substr(dot + 1), 3);
    std::string_view clock = text.substr(0, dot);
    std::vector<std::int64_t> parts;
    while (true) {
        const std::size_t colon = clock.find(':');
        const auto part = number(clock.substr(0, colon));
        if (!part)
            return std::nullopt;
        parts.push_back(*part);
        if (colon == std::string_view::npos)
            break;
        clock.remove_prefix(colon + 1);
    }
    if (!millis || parts.size() < 2 || parts.size() > 3)
        return std::nullopt;
    const std::int64_t seconds = parts.back();
    const std::int64_t minutes = parts[parts.size() - 2];
    const std::int64_t hours = parts.size() == 3 ? parts[0] : 0;
    if (seconds > kMaxMinuteOrSecond || minutes > kMaxMinuteOrSecond || hours > kMaxHours)
        return std::nullopt;
    return ((hours * kMinutesPerHour + minutes) * kSecondsPerMinute + seconds) * kMsPerSecond + *millis;
}

// Drops tags such as <v Lily>, <i>, </i> and <00:00:01.000>, and decodes the few entities
// transcripts use, in one pass: a long line of entities costs no more than plain words.
std::string plainText(std::string_view line) {
    static constexpr std::pair<std::string_view, char> kEntities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&nbsp;", ' '}};
    std::string out;
    out.reserve(line.size());
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '<') {
            const std::size_t close = line.find('>', i);
            if (close == std::string_view::npos)
                break;
            i = close;
            continue;
        }
        if (line[i] == '&') {
            const std::string_view rest = line.substr(i);
            const auto entity = std::find_if(std::begin(kEntities), std::end(kEntities),
                                             [&](const auto& e) { return rest.starts_with(e.first); });
            if (entity != std::end(kEntities)) {
                out.push_back(entity->second);
                i += entity->first.size() - 1;
                continue;
            }
        }
        out.push_back(line[i]);
    }
    return out;
}

[[noreturn]] void broken(const std::string& why, std::size_t lineIndex) {
    throw Error("WebVTT line " + std::to_string(lineIndex + 1) + ": " + why);
}

} // namespace

std::vector<Cue> readWebVtt(std::string_view text) {
    if (text.starts_with(kBom))
        text.remove_prefix(kBom.size());
    const std::vector<std::string> lines = splitLines(text);
    if (lines.empty() || !lines[0].starts_with("WEBVTT") ||
        (lines[0].size() > 6 && lines[0][6] != ' ' && lines[0][6] != '\t'))
        throw Error("not a WebVTT file: the first line is not \"WEBVTT\"");

    std::vector<Cue> cues;
    std::size_t i = 1;
    while (i < lines.size()) {
        if (trimBlanks(lines[i]).empty()) {
            ++i;
            continue;
        }
        // A block runs to the next blank line; NOTE, STYLE and REGION blocks carry no cue.
        const std::size_t blockStart = i;
        std::size_t blockEnd = i;
        while (blockEnd < lines.size() && !trimBlanks(lines[blockEnd]).empty())
            ++blockEnd;
        std::size_t timing = blockStart;
        if (lines[timing].find(kArrow) == std::string_view::npos) {
            const std::string_view first = trimBlanks(lines[timing]);
            if (first.starts_with("NOTE") || first.starts_with("STYLE") || first.starts_with("REGION")) {
                i = blockEnd;
                continue;
            }
            ++timing; // a cue identifier
        }
        if (timing >= blockEnd || lines[timing].find(kArrow) == std::string_view::npos)
            broken("a block without a cue time", blockStart);
        const std::string_view timeLine = lines[timing];
        const std::size_t arrow = timeLine.find(kArrow);
        const std::string_view startText = trimBlanks(timeLine.substr(0, arrow));
        std::string_view rest = trimBlanks(timeLine.substr(arrow + kArrow.size()));
        const std::string_view endText = rest.substr(0, rest.find_first_of(" \t")); // then the cue settings
        const auto start = timestampMs(startText);
        const auto end = timestampMs(endText);
        if (!start || !end)
            broken("a cue time that cannot be read", timing);
        if (*end <= *start)
            broken("a cue that ends before it starts", timing);
        if (!cues.empty() && *start < cues.back().endMs)
            broken("cues out of order or overlapping", timing);
        Cue cue{*start, *end, {}};
        for (std::size_t t = timing + 1; t < blockEnd; ++t) {
            if (!cue.text.empty())
                cue.text += '\n';
            cue.text += plainText(lines[t]);
        }
        cues.push_back(std::move(cue));
        i = blockEnd;
    }
    if (cues.empty())
        throw Error("a WebVTT file without a cue");
    return cues;
}

} // namespace kb
