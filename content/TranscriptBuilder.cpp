#include "content/TranscriptBuilder.h"

#include "content/ContentError.h"

#include <algorithm>

namespace kb {

namespace {

// Roll-up captions repaint the screen with a cue shown for a moment (10 ms) between two lines:
// nothing is said in it.
constexpr std::int64_t kRepaintMaxMs = 20;
// Roll-up captions show at most four rows, so no more lines than that repeat the cue before.
constexpr std::size_t kMaxRollUpRows = 4;

std::string_view logText(SkipReason reason) {
    switch (reason) {
    case SkipReason::UnreadableTime:
        return "a time that cannot be read";
    case SkipReason::TextWithoutTime:
        return "text without a time";
    case SkipReason::EndsBeforeItStarts:
        return "a cue that ends before it starts";
    case SkipReason::EndsWhereItStarts:
        return "a cue that ends where it starts";
    case SkipReason::UnreadableOffset:
        return "an offset that cannot be read";
    case SkipReason::TooManyTimes:
        return "a line repeated at more times than can be kept";
    case SkipReason::TooFewFields:
        return "an event with fewer fields than its Format line names";
    }
    return "a part that cannot be read";
}

void appendLines(std::string& into, const std::string& text) {
    if (!into.empty() && !text.empty())
        into += '\n';
    into += text;
}

// Cues that start together are shown together: one sentence.
void join(Cue& into, Cue&& cue) {
    const std::size_t shift = into.text.empty() || cue.text.empty() ? into.text.size() : into.text.size() + 1;
    for (const WordTime& word : cue.words)
        into.words.push_back({word.startMs, word.textOffset + shift});
    appendLines(into.text, cue.text);
    appendLines(into.secondLine, cue.secondLine);
    into.endMs = std::max(into.endMs, cue.endMs);
}

// How much of the start of text (its rows and the line end after them) repeats the last rows
// of before, row for row, at most as many as roll-up captions show. A new row is left, so a
// line really said twice stays; unless the cue's own last row was blank: then its rows have
// scrolled up and nothing is being said in it.
std::size_t repeatedRows(std::string_view before, std::string_view text, bool blankLastRow) {
    std::size_t rowStart = before.size();
    std::size_t longest = 0;
    for (std::size_t rows = 0; rows < kMaxRollUpRows && rowStart > 0; ++rows) {
        const std::size_t lineEnd = before.rfind('\n', rowStart - 1);
        rowStart = lineEnd == std::string_view::npos ? 0 : lineEnd + 1;
        const std::string_view shown = before.substr(rowStart);
        if (text == shown && blankLastRow)
            longest = text.size();
        else if (text.size() > shown.size() + 1 && text.starts_with(shown) && text[shown.size()] == '\n')
            longest = shown.size() + 1;
        if (rowStart == 0)
            break;
        rowStart = lineEnd;
    }
    return longest;
}

void dropLeadingText(Cue& cue, std::size_t cut) {
    cue.text.erase(0, cut);
    std::erase_if(cue.words, [cut](const WordTime& word) { return word.textOffset < cut; });
    for (WordTime& word : cue.words)
        word.textOffset -= cut;
}

// Each cue shows roll-up captions' lines once: the lines it repeats from the cue before go.
// True when there were any.
bool unroll(std::vector<Cue>& cues, const std::vector<bool>& blankLastRows) {
    std::string before;
    bool rolled = false;
    for (std::size_t i = 0; i < cues.size(); ++i) {
        Cue& cue = cues[i];
        std::string shown = cue.text;
        if (const std::size_t cut = repeatedRows(before, cue.text, blankLastRows[i])) {
            dropLeadingText(cue, cut);
            rolled = true;
        }
        before = std::move(shown);
    }
    return rolled;
}

// Word times inside the cue, in order, on separate characters; the text before the first
// starts with the cue.
void keepWordsInside(Cue& cue) {
    std::vector<WordTime> kept;
    for (const WordTime& word : cue.words) {
        const bool inside =
            word.startMs >= cue.startMs && word.startMs < cue.endMs && word.textOffset < cue.text.size();
        const bool inOrder =
            kept.empty() || (word.startMs >= kept.back().startMs && word.textOffset > kept.back().textOffset);
        if (inside && inOrder)
            kept.push_back(word);
    }
    if (!kept.empty() && kept.front().textOffset > 0)
        kept.insert(kept.begin(), {cue.startMs, 0});
    cue.words = std::move(kept);
}

} // namespace

void TranscriptBuilder::addCue(Cue cue, std::size_t lineNumber, bool blankLastRow) {
    if (cue.endMs < cue.startMs)
        skip(lineNumber, SkipReason::EndsBeforeItStarts);
    else if (cue.endMs == cue.startMs)
        skip(lineNumber, SkipReason::EndsWhereItStarts);
    else
        m_cues.push_back({std::move(cue), blankLastRow});
}

void TranscriptBuilder::skip(std::size_t lineNumber, SkipReason reason) {
    m_skipped.push_back({lineNumber, reason, std::string(logText(reason))});
}

Transcript TranscriptBuilder::finish() && {
    std::stable_sort(m_skipped.begin(), m_skipped.end(),
                     [](const SkippedPart& a, const SkippedPart& b) { return a.lineNumber < b.lineNumber; });
    // What was left out often tells why nothing is left.
    const auto nothingLeft = [this](ContentError::Kind kind) {
        return ContentError::transcriptRefused(kind, m_skipped.empty() ? nullptr : &m_skipped.front());
    };
    if (m_cues.empty())
        throw nothingLeft(ContentError::Kind::TranscriptWithoutTimes);

    // Most files are in order already, and sorting would take a buffer as large as the cues.
    const auto byStart = [](const ReadCue& a, const ReadCue& b) { return a.cue.startMs < b.cue.startMs; };
    if (!std::is_sorted(m_cues.begin(), m_cues.end(), byStart))
        std::stable_sort(m_cues.begin(), m_cues.end(), byStart);
    std::erase_if(m_cues,
                  [](const ReadCue& read) { return read.cue.endMs - read.cue.startMs <= kRepaintMaxMs; });
    std::vector<Cue> cues;
    std::vector<bool> blankLastRows;
    cues.reserve(m_cues.size());
    for (ReadCue& read : m_cues) {
        if (!cues.empty() && cues.back().startMs == read.cue.startMs) {
            join(cues.back(), std::move(read.cue));
            blankLastRows.back() = read.blankLastRow;
        } else {
            cues.push_back(std::move(read.cue));
            blankLastRows.push_back(read.blankLastRow);
        }
    }
    m_cues.clear();
    const bool rolledUp = unroll(cues, blankLastRows);
    std::erase_if(cues, [](const Cue& cue) { return cue.text.empty() && cue.secondLine.empty(); });
    if (cues.empty())
        throw nothingLeft(ContentError::Kind::TranscriptWithoutText);

    for (std::size_t i = 0; i < cues.size(); ++i) {
        if (i + 1 < cues.size())
            cues[i].endMs = std::min(cues[i].endMs, cues[i + 1].startMs);
        keepWordsInside(cues[i]);
    }
    return {std::move(cues), std::move(m_skipped), rolledUp};
}

} // namespace kb
