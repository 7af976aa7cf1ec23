#include "audio/SentenceFinder.h"

#include <algorithm>
#include <cmath>

namespace kb {

namespace {

// Below this nothing is heard at all: a file of it has no sentence.
constexpr double kSilenceDb = -60.0;
// Speech must stand this far above the floor before pauses mean anything; a recording with
// less contrast (steady noise, one long tone) is one sentence.
constexpr double kMinContrastDb = 6.0;
// Where between floor and speech the threshold sits. Low, since soft sounds (s, f, h) are
// not far above a noisy floor, and a gap between words that takes them in grows into a
// pause; not lower, since an echoing room's tail after a sentence would then fill its pause.
constexpr double kThresholdShare = 0.2;
constexpr double kFloorPercentile = 0.10;
constexpr double kSpeechPercentile = 0.90;

double toDb(float value) {
    return 20.0 * std::log10(std::max(double(value), 1e-9));
}

double percentile(std::vector<double> values, double share) {
    const auto at = values.begin() + std::ptrdiff_t(share * double(values.size() - 1));
    std::nth_element(values.begin(), at, values.end());
    return *at;
}

struct Span {
    std::size_t first = 0; // first loud frame
    std::size_t end = 0;   // one past the last loud frame
};

} // namespace

std::vector<Sentence> SentenceFinder::find(const std::vector<float>& envelope, int frameMs) {
    if (envelope.empty())
        return {};
    std::vector<double> db(envelope.size());
    std::transform(envelope.begin(), envelope.end(), db.begin(), toDb);
    const double floor = percentile(db, kFloorPercentile);
    const double speech = percentile(db, kSpeechPercentile);
    const auto totalMs = std::int64_t(envelope.size()) * frameMs;
    if (speech < kSilenceDb)
        return {};
    if (speech - floor < kMinContrastDb)
        return {{0, totalMs}};
    const double threshold = floor + std::max(kMinContrastDb / 2, kThresholdShare * (speech - floor));

    // Loud stretches, with gaps shorter than a pause closed.
    const auto minPauseFrames = std::size_t(kMinPauseMs / frameMs);
    std::vector<Span> spans;
    for (std::size_t i = 0; i < db.size();) {
        if (db[i] <= threshold) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < db.size() && db[end] > threshold)
            ++end;
        if (!spans.empty() && i - spans.back().end < minPauseFrames)
            spans.back().end = end;
        else
            spans.push_back({i, end});
        i = end;
    }
    // A sentence too short to practise joins the neighbour it is closer to: a word cut off by
    // a long breath ("kilos, ... please.") belongs with what it ends.
    const auto minSentenceFrames = std::size_t(kMinSentenceMs / frameMs);
    for (std::size_t i = 0; i < spans.size() && spans.size() > 1;) {
        if (spans[i].end - spans[i].first >= minSentenceFrames) {
            ++i;
            continue;
        }
        const bool hasNext = i + 1 < spans.size();
        const bool toPrevious =
            i > 0 && (!hasNext || spans[i].first - spans[i - 1].end <= spans[i + 1].first - spans[i].end);
        if (toPrevious) {
            spans[i - 1].end = spans[i].end;
            spans.erase(spans.begin() + std::ptrdiff_t(i));
            --i; // the joined one may now be long enough, or still too short
        } else {
            spans[i + 1].first = spans[i].first;
            spans.erase(spans.begin() + std::ptrdiff_t(i));
        }
    }

    std::vector<Sentence> sentences;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const std::int64_t onsetMs = std::int64_t(spans[i].first) * frameMs;
        const std::int64_t lastMs = std::int64_t(spans[i].end) * frameMs;
        const std::int64_t previousEnd = sentences.empty() ? 0 : sentences.back().endMs;
        const std::int64_t start = std::max(previousEnd, onsetMs - kLeadMs);
        const std::int64_t end = i + 1 < spans.size()
                                     ? (lastMs + std::int64_t(spans[i + 1].first) * frameMs) / 2
                                     : std::min(totalMs, lastMs + kMinPauseMs / 2);
        sentences.push_back({start, end});
    }
    return sentences;
}

} // namespace kb
