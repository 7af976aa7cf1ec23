#include "content/TranscriptBuilder.h"

#include "common/Error.h"

#include <algorithm>

namespace kb {

namespace {

// Roll-up captions repaint the screen with a cue shown for a moment (10 ms) between two lines:
// nothing is said in it.
constexpr std::int64_t kRepaintMaxMs = 20;
// Roll-up captions show at most four rows, so no more lines than that repeat the cue before.
constexpr std::size_t kMaxRollUpRows = 4;

std::vector<std::string_view> linesOf(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string_view::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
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

// How many of a cue's first lines repeat the last lines of the cue before it; at least one new
// line is left, so a line that is really said twice stays.
std::size_t repeatedLines(const std::vector<std::string_view>& before,
                          const std::vector<std::string_view>& lines) {
    if (lines.size() < 2)
        return 0;
    const std::size_t most = std::min({kMaxRollUpRows, before.size(), lines.size() - 1});
    for (std::size_t count = most; count > 0; --count) {
        if (std::equal(lines.begin(), lines.begin() + std::ptrdiff_t(count),
                       before.end() - std::ptrdiff_t(count)))
            return count;
    }
    return 0;
}

void dropLeadingLines(Cue& cue, std::size_t count) {
    std::size_t cut = 0;
    for (std::size_t i = 0; i < count; ++i)
        cut = cue.text.find('\n', cut) + 1;
    cue.text.erase(0, cut);
    std::erase_if(cue.words, [cut](const WordTime& word) { return word.textOffset < cut; });
    for (WordTime& word : cue.words)
        word.textOffset -= cut;
}

// Each cue shows roll-up captions' lines once: the lines it repeats from the cue before go.
// True when there were any.
bool unroll(std::vector<Cue>& cues) {
    std::string before;
    bool rolled = false;
    for (Cue& cue : cues) {
        std::string shown = cue.text;
        if (const std::size_t count = repeatedLines(linesOf(before), linesOf(cue.text))) {
            dropLeadingLines(cue, count);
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

void TranscriptBuilder::addCue(Cue cue, std::size_t lineNumber) {
    if (cue.endMs < cue.startMs)
        skip(lineNumber, "a cue that ends before it starts");
    else if (cue.endMs == cue.startMs)
        skip(lineNumber, "a cue that ends where it starts");
    else
        m_cues.push_back(std::move(cue));
}

void TranscriptBuilder::skip(std::size_t lineNumber, std::string why) {
    m_skipped.push_back({lineNumber, std::move(why)});
}

Transcript TranscriptBuilder::finish() && {
    std::stable_sort(m_skipped.begin(), m_skipped.end(),
                     [](const SkippedPart& a, const SkippedPart& b) { return a.lineNumber < b.lineNumber; });
    const auto nothingLeft = [this](const std::string& why) {
        return Error(m_skipped.empty() ? why
                                       : why + " (line " + std::to_string(m_skipped.front().lineNumber) +
                                             ": " + m_skipped.front().why + ")");
    };
    if (m_cues.empty())
        throw nothingLeft("no cue with a time");

    std::vector<Cue> cues = std::move(m_cues);
    // Most files are in order already, and sorting would take a buffer as large as the cues.
    const auto byStart = [](const Cue& a, const Cue& b) { return a.startMs < b.startMs; };
    if (!std::is_sorted(cues.begin(), cues.end(), byStart))
        std::stable_sort(cues.begin(), cues.end(), byStart);
    std::erase_if(cues, [](const Cue& cue) { return cue.endMs - cue.startMs <= kRepaintMaxMs; });
    std::size_t kept = 0;
    for (std::size_t i = 0; i < cues.size(); ++i) {
        if (kept > 0 && cues[kept - 1].startMs == cues[i].startMs)
            join(cues[kept - 1], std::move(cues[i]));
        else if (kept++ != i)
            cues[kept - 1] = std::move(cues[i]);
    }
    cues.resize(kept);
    const bool rolledUp = unroll(cues);
    std::erase_if(cues, [](const Cue& cue) { return cue.text.empty() && cue.secondLine.empty(); });
    if (cues.empty())
        throw nothingLeft("every cue is empty or too short");

    for (std::size_t i = 0; i < cues.size(); ++i) {
        if (i + 1 < cues.size())
            cues[i].endMs = std::min(cues[i].endMs, cues[i + 1].startMs);
        keepWordsInside(cues[i]);
    }
    return {std::move(cues), std::move(m_skipped), rolledUp};
}

} // namespace kb
