// How well the pause finder marks where real people's sentences start, in a quiet room and in
// noise. The recordings are built when the bench runs (tests/speechcorpus) from prompts read by
// three professional speakers, which Debian ships and this repository never keeps:
// - Allison, US English, female: asterisk-core-sounds-en-wav, /usr/share/asterisk/sounds/en_US_f_Allison
//   (the texts, which pick one-sentence prompts, from asterisk-core-sounds-en,
//   /usr/share/doc/asterisk-core-sounds-en/core-sounds-en.txt.gz);
// - June, Canadian French, female: asterisk-core-sounds-fr-wav, /usr/share/asterisk/sounds/fr_CA_f_June;
// - Carlo, Italian, male: asterisk-core-sounds-it-wav, /usr/share/asterisk/sounds/it_IT_m_Carlo;
// - the music: asterisk-moh-opsound-wav, /usr/share/asterisk/moh;
// - the babble: the same three speakers' other prompts, mixed three at a time.
// Each speaker's prompts are joined with natural gaps (0.45 to 1 s) over a faint room tone; then
// pink noise at 15 dB SNR, music or babble at 10 dB SNR is laid over them. A true start counts as
// found when a mark lies from 300 ms before it to 150 ms after it (a mark a little early costs
// the learner nothing, one late cuts the first sound); a mark that finds no start is an extra.
// Each figure is measured twice: on the envelope of the samples in memory (the finder alone),
// and through the program's own path (a WAV file decoded by EnvelopeAnalyzer::decode).
#include "audio/EnvelopeAnalyzer.h"
#include "audio/SentenceFinder.h"
#include "bench/BenchSupport.h"
#include "tests/speechcorpus/SpeechCorpus.h"

#include <algorithm>
#include <functional>
#include <iostream>

#include <QCoreApplication>

using namespace kb;
using namespace kb::bench;
namespace corpus = kb::speechcorpus;

namespace {

constexpr std::int64_t kEarliestMs = 300;
constexpr std::int64_t kLatestMs = 150;
constexpr double kCleanGoalPercent = 95;
constexpr double kNoisyGoalPercent = 90;
constexpr double kExtraGoalPercent = 5;
constexpr std::size_t kSentencesPerSpeaker = 60;
constexpr std::uint32_t kSeed = 20240612;
constexpr double kPinkSnrDb = 15;
constexpr double kMusicSnrDb = 10;
constexpr double kBabbleSnrDb = 10;

struct Score {
    std::size_t starts = 0;
    std::size_t found = 0;
    std::size_t extra = 0;
    std::vector<double> offsetsMs; // mark minus true start, of the found ones

    void add(const Score& other) {
        starts += other.starts;
        found += other.found;
        extra += other.extra;
        offsetsMs.insert(offsetsMs.end(), other.offsetsMs.begin(), other.offsetsMs.end());
    }
};

// Each mark finds at most one start, the nearest one not yet found, within the window.
Score score(const std::string& label, const std::vector<std::int64_t>& startsMs,
            const std::vector<Sentence>& sentences) {
    Score result;
    result.starts = startsMs.size();
    std::vector<bool> taken(startsMs.size(), false);
    std::string extra;
    for (const Sentence& s : sentences) {
        std::size_t best = startsMs.size();
        for (std::size_t i = 0; i < startsMs.size(); ++i) {
            const std::int64_t offset = s.startMs - startsMs[i];
            if (taken[i] || offset < -kEarliestMs || offset > kLatestMs)
                continue;
            if (best == startsMs.size() || std::abs(offset) < std::abs(s.startMs - startsMs[best]))
                best = i;
        }
        if (best == startsMs.size()) {
            ++result.extra;
            extra += " " + std::to_string(s.startMs);
            continue;
        }
        taken[best] = true;
        ++result.found;
        result.offsetsMs.push_back(double(s.startMs - startsMs[best]));
    }
    std::string missed;
    for (std::size_t i = 0; i < startsMs.size(); ++i)
        if (!taken[i])
            missed += " " + std::to_string(startsMs[i]);
    std::cerr << "pauses bench: " << label << ": " << result.starts << " starts, " << sentences.size()
              << " marks, " << result.found << " found, " << result.extra << " extra";
    if (!missed.empty())
        std::cerr << "; missed starts at" << missed << " ms";
    if (!extra.empty())
        std::cerr << "; extra marks at" << extra << " ms";
    std::cerr << "\n";
    return result;
}

struct Condition {
    std::string name;
    std::function<void(corpus::Recording&, std::uint32_t)> addNoise;
    double goalPercent = kNoisyGoalPercent;
    Score alone;
    Score decoded;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const std::string figure = "real speech: sentence starts with a mark from 300 ms before to 150 ms after";
    if (const auto why = corpus::missing()) {
        printRow(figure, "failed: " + *why, "≥ 95% clean, ≥ 90% in noise", false);
        return 1;
    }
    std::vector<Condition> conditions{
        {"clean", [](corpus::Recording&, std::uint32_t) {}, kCleanGoalPercent, {}, {}},
        {"pink noise 15 dB SNR",
         [](corpus::Recording& r, std::uint32_t seed) { corpus::addPinkNoise(r, kPinkSnrDb, seed); },
         kNoisyGoalPercent,
         {},
         {}},
        {"music 10 dB SNR",
         [](corpus::Recording& r, std::uint32_t) { corpus::addMusic(r, kMusicSnrDb); },
         kNoisyGoalPercent,
         {},
         {}},
        {"babble 10 dB SNR",
         [](corpus::Recording& r, std::uint32_t seed) { corpus::addBabble(r, kBabbleSnrDb, seed); },
         kNoisyGoalPercent,
         {},
         {}},
    };
    try {
        ScratchDir dir;
        const std::pair<corpus::Speaker, const char*> speakers[] = {{corpus::Speaker::Allison, "Allison"},
                                                                    {corpus::Speaker::June, "June"},
                                                                    {corpus::Speaker::Carlo, "Carlo"}};
        std::uint32_t seed = kSeed;
        for (const auto& [speaker, speakerName] : speakers) {
            const corpus::Recording joined =
                corpus::join(corpus::prompts(speaker, kSentencesPerSpeaker, seed), seed);
            for (Condition& condition : conditions) {
                corpus::Recording recording = joined;
                condition.addNoise(recording, ++seed);
                const std::string label = std::string(speakerName) + ", " + condition.name;
                condition.alone.add(
                    score(label + ", alone", recording.startsMs,
                          SentenceFinder::find(
                              EnvelopeAnalyzer::measure(recording.samples, recording.rateHz).speech)));
                const std::filesystem::path wav = dir.path() / "recording.wav";
                corpus::writeWav(wav, recording);
                condition.decoded.add(
                    score(label + ", decoded", recording.startsMs,
                          SentenceFinder::find(
                              EnvelopeAnalyzer::decode(QString::fromStdString(wav.string()), {}).speech)));
            }
        }
    } catch (const std::exception& e) {
        std::cerr << "pauses bench: " << e.what() << "\n";
        printRow(figure, std::string("failed: ") + e.what(), "≥ 95% clean, ≥ 90% in noise", false);
        return 1;
    }
    for (const Condition& c : conditions) {
        const auto met = [&](const Score& s) {
            return 100.0 * double(s.found) >= c.goalPercent * double(s.starts);
        };
        const auto few = [&](const Score& s) {
            return 100.0 * double(s.extra) <= kExtraGoalPercent * double(s.starts);
        };
        const std::string counted = " (" + std::to_string(c.alone.starts) + " sentences of 3 speakers)";
        printRow(figure + ", " + c.name + ", finder alone / through decode" + counted,
                 percentOf(c.alone.found, c.alone.starts) + " / " +
                     percentOf(c.decoded.found, c.decoded.starts),
                 "≥ " + fixed(c.goalPercent, 0) + "%", met(c.alone) && met(c.decoded));
        printRow("real speech: extra marks, % of sentences, " + c.name + ", finder alone / through decode",
                 percentOf(c.alone.extra, c.alone.starts) + " / " +
                     percentOf(c.decoded.extra, c.decoded.starts),
                 "≤ 5%", few(c.alone) && few(c.decoded));
        if (!c.decoded.offsetsMs.empty())
            std::cerr << "pauses bench: " << c.name << ": marks before the true start by a median "
                      << -median(c.decoded.offsetsMs) << " ms (" << -percentile(c.decoded.offsetsMs, 100)
                      << " to " << -percentile(c.decoded.offsetsMs, 1) << " ms)\n";
    }
    return 0;
}
