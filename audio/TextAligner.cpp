#include "audio/TextAligner.h"

#include "audio/EditAlignment.h"
#include "audio/TextNormalizer.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <span>
#include <string_view>
#include <unordered_map>

namespace kb {

namespace {

constexpr int kAnchorLength = 3;
// A sentence counts as found when at least this share of its words were heard, in order...
constexpr double kMinMatchedShare = 0.5;
// ...and at least this many (or all, when it has fewer).
constexpr std::size_t kMinMatchedWords = 2;
// Heard words inside a found sentence that are not its own: more than its length times this
// (plus kExtraWordsAllowed) means the matches are scattered, not the sentence.
constexpr double kMaxSpreadFactor = 2.0;
constexpr std::size_t kExtraWordsAllowed = 4;
// Where the first words of a sentence were not heard, each is taken to last this long.
constexpr std::int64_t kTypicalWordMs = 300;
// Near misses next to a sentence's matched words count as its own only this close to them.
constexpr std::int64_t kMaxWordGapMs = 500;
// A rough cue time is kept unless the speech puts it within this distance...
constexpr std::int64_t kRefineReachMs = 3000;
// ...with this share of its words heard as written: a wrong time is worse than the screen's.
constexpr double kRefineMatchedShare = 0.75;

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
// Heard words the text does not have cost a little less between sentences than inside one:
// stray speech comes between sentences, so of two equal ways the one that keeps a sentence's
// words together wins.
constexpr std::uint32_t kBoundaryInsertCost = 9;

struct TextWord {
    std::string word;
    std::size_t sentence = 0;
    std::size_t textOffset = 0;
};

// For each text word, the heard word it lines up with and how.
struct Pairing {
    std::size_t heard = kNone;
    bool exact = false;
};

// Both sides' words as numbers, the same for the same word, so comparing them is cheap.
struct WordIds {
    std::vector<std::uint32_t> text;
    std::vector<std::uint32_t> heard;
};

WordIds wordIds(const std::vector<TextWord>& text, const std::vector<HeardWord>& heard) {
    std::unordered_map<std::string_view, std::uint32_t> ids;
    const auto idOf = [&ids](std::string_view word) {
        return ids.try_emplace(word, std::uint32_t(ids.size())).first->second;
    };
    WordIds out;
    out.text.reserve(text.size());
    for (const auto& word : text)
        out.text.push_back(idOf(word.word));
    out.heard.reserve(heard.size());
    for (const auto& word : heard)
        out.heard.push_back(idOf(word.text));
    return out;
}

// Edit distance between text[a0, a1) and heard[b0, b1); fills pairing for the text words.
void alignStretch(const std::vector<TextWord>& text, const WordIds& ids, std::size_t a0, std::size_t a1,
                  std::size_t b0, std::size_t b1, std::vector<Pairing>& pairing) {
    const std::size_t rows = a1 - a0 + 1;
    std::vector<std::uint32_t> insertCost(rows);
    for (std::size_t row = 0; row < rows; ++row) {
        const bool boundary = row == 0 || row + 1 >= rows || a0 + row >= text.size() ||
                              text[a0 + row - 1].sentence != text[a0 + row].sentence;
        insertCost[row] = boundary ? kBoundaryInsertCost : EditAlignment::kEditCost;
    }
    const auto pairs = EditAlignment::align(std::span(ids.text).subspan(a0, a1 - a0),
                                            std::span(ids.heard).subspan(b0, b1 - b0), insertCost);
    for (std::size_t t = 0; t < pairs.size(); ++t) {
        if (pairs[t].heard != EditAlignment::kUnpaired)
            pairing[a0 + t] = {b0 + pairs[t].heard, pairs[t].exact};
    }
}

// Three words in a row.
struct Triple {
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    std::uint32_t third = 0;
    bool operator==(const Triple&) const = default;
};

struct TripleHash {
    std::size_t operator()(const Triple& t) const {
        constexpr std::uint64_t kMix = 0x9E3779B97F4A7C15ull;
        std::uint64_t h = t.first;
        h = (h * kMix) ^ t.second;
        h = (h * kMix) ^ t.third;
        return std::size_t(h * kMix);
    }
};

// Word triples found exactly once in each sequence, kept where they agree in order.
std::vector<std::pair<std::size_t, std::size_t>> anchors(const WordIds& ids) {
    static_assert(kAnchorLength == 3, "anchors are word triples");
    // How often each triple is found, and where it was last.
    using Seen = std::unordered_map<Triple, std::pair<int, std::size_t>, TripleHash>;
    const auto count = [](const std::vector<std::uint32_t>& words) {
        Seen seen;
        for (std::size_t i = 0; i + kAnchorLength <= words.size(); ++i) {
            auto& entry = seen[{words[i], words[i + 1], words[i + 2]}];
            entry = {entry.first + 1, i};
        }
        return seen;
    };
    const Seen inText = count(ids.text);
    const Seen inHeard = count(ids.heard);
    std::vector<std::pair<std::size_t, std::size_t>> candidates;
    for (const auto& [words, entry] : inText) {
        const auto found = inHeard.find(words);
        if (entry.first == 1 && found != inHeard.end() && found->second.first == 1)
            candidates.emplace_back(entry.second, found->second.second);
    }
    std::sort(candidates.begin(), candidates.end());
    // Longest chain rising in both, not overlapping (patience sorting over the heard index).
    std::vector<std::size_t> tails, parent(candidates.size(), kNone);
    std::vector<std::size_t> tailIndex;
    for (std::size_t c = 0; c < candidates.size(); ++c) {
        const auto at = std::lower_bound(tails.begin(), tails.end(), candidates[c].second) - tails.begin();
        if (at > 0)
            parent[c] = tailIndex[std::size_t(at) - 1];
        if (std::size_t(at) == tails.size()) {
            tails.push_back(candidates[c].second);
            tailIndex.push_back(c);
        } else {
            tails[std::size_t(at)] = candidates[c].second;
            tailIndex[std::size_t(at)] = c;
        }
    }
    std::vector<std::pair<std::size_t, std::size_t>> chain;
    for (std::size_t c = tailIndex.empty() ? kNone : tailIndex.back(); c != kNone; c = parent[c])
        chain.push_back(candidates[c]);
    std::reverse(chain.begin(), chain.end());
    std::vector<std::pair<std::size_t, std::size_t>> apart;
    for (const auto& anchor : chain) {
        if (apart.empty() || (anchor.first >= apart.back().first + kAnchorLength &&
                              anchor.second >= apart.back().second + kAnchorLength))
            apart.push_back(anchor);
    }
    return apart;
}

std::vector<Pairing> pairWords(const std::vector<TextWord>& text, const std::vector<HeardWord>& heard) {
    const WordIds ids = wordIds(text, heard);
    std::vector<Pairing> pairing(text.size());
    std::size_t a = 0;
    std::size_t b = 0;
    for (const auto& [i, j] : anchors(ids)) {
        alignStretch(text, ids, a, i, b, j, pairing);
        for (int k = 0; k < kAnchorLength; ++k)
            pairing[i + std::size_t(k)] = {j + std::size_t(k), true};
        a = i + kAnchorLength;
        b = j + kAnchorLength;
    }
    alignStretch(text, ids, a, text.size(), b, heard.size(), pairing);
    return pairing;
}

std::vector<TextWord> textWords(const std::vector<std::string>& sentences,
                                const TextAligner::Vocabulary& known) {
    std::vector<TextWord> words;
    for (std::size_t s = 0; s < sentences.size(); ++s) {
        for (auto& spoken : TextNormalizer::spokenWords(sentences[s])) {
            if (!known || known(spoken.word))
                words.push_back({std::move(spoken.word), s, spoken.textOffset});
        }
    }
    return words;
}

std::size_t textLength(const std::string& text) {
    return std::max<std::size_t>(1, text.size());
}

} // namespace

std::vector<PlacedSentence> TextAligner::align(const std::vector<std::string>& sentences,
                                               const std::vector<HeardWord>& heard, const Vocabulary& known) {
    std::vector<PlacedSentence> placed(sentences.size());
    const auto text = textWords(sentences, known);
    if (text.empty() || heard.empty())
        return placed;
    const auto pairing = pairWords(text, heard);

    // Each sentence's own words: [first, last) in text.
    std::vector<std::size_t> first(sentences.size(), kNone), last(sentences.size(), 0);
    for (std::size_t t = 0; t < text.size(); ++t) {
        first[text[t].sentence] = std::min(first[text[t].sentence], t);
        last[text[t].sentence] = t + 1;
    }
    // The heard words each sentence was found at, judged on its own: its exact matches, widened
    // over the near misses right next to them (a word heard a little wrong is still its word).
    std::vector<std::size_t> heardFirst(sentences.size(), kNone), heardLast(sentences.size(), kNone);
    std::vector<std::size_t> unheardLead(sentences.size(), 0);
    for (std::size_t s = 0; s < sentences.size(); ++s) {
        if (first[s] == kNone)
            continue;
        const std::size_t count = last[s] - first[s];
        std::size_t exact = 0;
        std::size_t firstExact = kNone;
        std::size_t lastExact = 0;
        for (std::size_t t = first[s]; t < last[s]; ++t) {
            if (pairing[t].heard == kNone || !pairing[t].exact)
                continue;
            ++exact;
            firstExact = std::min(firstExact, t);
            lastExact = t;
        }
        if (firstExact == kNone)
            continue;
        const bool enough =
            exact >= std::min(count, kMinMatchedWords) && double(exact) >= kMinMatchedShare * double(count);
        const std::size_t spread = pairing[lastExact].heard - pairing[firstExact].heard + 1;
        const bool together = double(spread) <= kMaxSpreadFactor * double(count) + double(kExtraWordsAllowed);
        if (!enough || !together)
            continue;
        std::size_t startT = firstExact;
        while (startT > first[s] && pairing[startT - 1].heard != kNone &&
               heard[pairing[startT].heard].startMs - heard[pairing[startT - 1].heard].endMs <= kMaxWordGapMs)
            --startT;
        std::size_t endT = lastExact;
        while (endT + 1 < last[s] && pairing[endT + 1].heard != kNone &&
               heard[pairing[endT + 1].heard].startMs - heard[pairing[endT].heard].endMs <= kMaxWordGapMs)
            ++endT;
        placed[s].placed = true;
        placed[s].matchedShare = double(exact) / double(count);
        heardFirst[s] = pairing[startT].heard;
        heardLast[s] = pairing[endT].heard;
        unheardLead[s] = startT - first[s];
    }

    // Times, now that the neighbours are known: a start never reaches back into the previous
    // found sentence's last word, an end never into the next one's first.
    std::int64_t previousEndMs = 0;
    for (std::size_t s = 0; s < sentences.size(); ++s) {
        if (!placed[s].placed)
            continue;
        std::int64_t startMs = heard[heardFirst[s]].startMs;
        // Words before the first one heard were said before it.
        startMs -= std::int64_t(unheardLead[s]) * kTypicalWordMs;
        startMs = std::max(previousEndMs, startMs - kLeadMs);
        std::int64_t endMs = heard[heardLast[s]].endMs + kTailMs;
        for (std::size_t n = s + 1; n < sentences.size(); ++n) {
            if (placed[n].placed) {
                endMs = std::min(endMs, heard[heardFirst[n]].startMs - kLeadMs);
                break;
            }
        }
        placed[s].startMs = std::max<std::int64_t>(0, startMs);
        placed[s].endMs = std::max(placed[s].startMs + 1, endMs);
        previousEndMs = heard[heardLast[s]].endMs;

        // A number's several spoken words give one time, the first.
        std::int64_t lastWordMs = -1;
        std::size_t lastOffset = kNone;
        for (std::size_t t = first[s]; t < last[s]; ++t) {
            if (pairing[t].heard == kNone || text[t].textOffset == lastOffset)
                continue;
            const std::int64_t wordMs = std::max(placed[s].startMs, heard[pairing[t].heard].startMs);
            if (wordMs <= lastWordMs || wordMs >= placed[s].endMs)
                continue;
            placed[s].words.push_back({wordMs, text[t].textOffset});
            lastWordMs = wordMs;
            lastOffset = text[t].textOffset;
        }
    }
    return placed;
}

void TextAligner::fillFromPauses(std::vector<PlacedSentence>& sentences,
                                 const std::vector<std::string>& texts, const std::vector<Sentence>& pauses,
                                 std::int64_t durationMs) {
    std::size_t s = 0;
    while (s < sentences.size()) {
        if (sentences[s].placed) {
            ++s;
            continue;
        }
        std::size_t runEnd = s;
        while (runEnd < sentences.size() && !sentences[runEnd].placed)
            ++runEnd;
        const std::int64_t gapStartMs = s > 0 ? sentences[s - 1].endMs : 0;
        const std::int64_t gapEndMs = runEnd < sentences.size() ? sentences[runEnd].startMs : durationMs;
        std::vector<std::int64_t> marks;
        for (const auto& pause : pauses) {
            if (pause.startMs >= gapStartMs && pause.startMs < gapEndMs)
                marks.push_back(pause.startMs);
        }
        // The run starts at the first mark in the gap, and its sentences split it by their
        // share of its text, each at the mark nearest to where its share would put it.
        const std::int64_t fromMs = marks.empty() ? gapStartMs : marks.front();
        std::size_t totalLength = 0;
        for (std::size_t k = s; k < runEnd; ++k)
            totalLength += textLength(k < texts.size() ? texts[k] : std::string());
        std::size_t doneLength = 0;
        std::size_t nextMark = 1;
        std::int64_t startMs = fromMs;
        for (std::size_t k = s; k < runEnd; ++k) {
            sentences[k].startMs = startMs;
            sentences[k].words.clear();
            doneLength += textLength(k < texts.size() ? texts[k] : std::string());
            std::int64_t endMs = gapEndMs;
            if (k + 1 < runEnd) {
                const std::int64_t idealMs = fromMs + std::int64_t(double(gapEndMs - fromMs) *
                                                                   double(doneLength) / double(totalLength));
                endMs = idealMs;
                // The nearest unused mark, leaving enough for the sentences still to come.
                std::size_t best = kNone;
                for (std::size_t m = nextMark; m + (runEnd - k - 2) < marks.size(); ++m) {
                    if (best == kNone || std::llabs(marks[m] - idealMs) < std::llabs(marks[best] - idealMs))
                        best = m;
                }
                if (best != kNone) {
                    endMs = marks[best];
                    nextMark = best + 1;
                }
            }
            sentences[k].endMs = std::max(startMs + 1, endMs);
            startMs = sentences[k].endMs;
        }
        s = runEnd;
    }
}

std::vector<Cue> TextAligner::refine(const std::vector<Cue>& cues, const std::vector<HeardWord>& heard,
                                     const Vocabulary& known, std::vector<std::size_t>* kept) {
    std::vector<std::string> texts;
    texts.reserve(cues.size());
    for (const auto& cue : cues)
        texts.push_back(cue.text);
    const auto placed = align(texts, heard, known);
    std::vector<Cue> refined = cues;
    for (std::size_t c = 0; c < cues.size(); ++c) {
        if (!placed[c].placed || placed[c].matchedShare < kRefineMatchedShare ||
            std::llabs(placed[c].startMs - cues[c].startMs) > kRefineReachMs) {
            if (kept)
                kept->push_back(c);
            continue;
        }
        refined[c].startMs = placed[c].startMs;
        refined[c].words = placed[c].words;
        if (cues[c].endMs != Cue::kUntilTheEnd)
            refined[c].endMs = placed[c].endMs;
    }
    // Keep them in order and apart where a kept rough time now meets a refined one.
    for (std::size_t c = 0; c + 1 < refined.size(); ++c) {
        if (refined[c].endMs > refined[c + 1].startMs)
            refined[c].endMs = std::max(refined[c].startMs + 1, refined[c + 1].startMs);
    }
    return refined;
}

} // namespace kb
