// How well the pause finder marks where the sample course's sentences start: its sentence starts
// against the cue starts of each article's transcript, on the clean audio and with white noise.
// The noise is added to the samples decoded to mono at 8 kHz, so the whole of it is in the band
// speech fills; 20 dB below the speech's power, taken over the 10 ms
// frames louder than -50 dBFS, so the pauses between sentences do not water the speech down.
// The course gives every sentence a cue of its own, so a mark with no cue start near it is
// simply an extra one. A goal missed is a row marked "no"; only a run that could not measure
// at all ends with a failing exit code.
#include "audio/EnvelopeAnalyzer.h"
#include "audio/SentenceFinder.h"
#include "bench/BenchSupport.h"
#include "content/TextLines.h"
#include "content/Transcript.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>

#include <QCoreApplication>

using namespace kb;
using namespace kb::bench;

namespace {

constexpr std::int64_t kToleranceMs = 150;
constexpr double kFoundGoalPercent = 95;
constexpr double kExtraGoalPercent = 5;
constexpr double kSnrDb = 20;
// Frames quieter than this are the pauses between sentences, left out of the speech's power.
constexpr double kSilenceDb = -50;
constexpr int kRateHz = 8000;
constexpr int kSamplesPerFrame = kRateHz * EnvelopeAnalyzer::kFrameMs / 1000;
constexpr std::uint32_t kNoiseSeed = 20240611;
constexpr std::chrono::seconds kProcessLimit{120};

const std::string kCourseAudios = KB_SOURCE_DIR "/demo/course/audios";

struct Score {
    std::size_t cues = 0;
    std::size_t found = 0;
    std::size_t extra = 0;

    void add(const Score& other) {
        cues += other.cues;
        found += other.found;
        extra += other.extra;
    }
};

bool near(std::int64_t aMs, std::int64_t bMs) {
    return std::abs(aMs - bMs) <= kToleranceMs;
}

Score score(const std::string& label, const std::vector<Cue>& cues, const std::vector<Sentence>& sentences) {
    Score result;
    result.cues = cues.size();
    std::string missed;
    std::string extra;
    for (const Cue& cue : cues) {
        if (std::any_of(sentences.begin(), sentences.end(),
                        [&](const Sentence& s) { return near(s.startMs, cue.startMs); }))
            ++result.found;
        else
            missed += " " + std::to_string(cue.startMs);
    }
    for (const Sentence& sentence : sentences) {
        if (std::any_of(cues.begin(), cues.end(),
                        [&](const Cue& c) { return near(sentence.startMs, c.startMs); }))
            continue;
        ++result.extra;
        extra += " " + std::to_string(sentence.startMs);
    }
    std::cerr << "sentences bench: " << label << ": " << cues.size() << " cues, " << sentences.size()
              << " sentences, " << result.found << " found, " << result.extra << " extra";
    if (!missed.empty())
        std::cerr << "; missed cues at" << missed << " ms";
    if (!extra.empty())
        std::cerr << "; extra marks at" << extra << " ms";
    std::cerr << "\n";
    return result;
}

// The article's samples as the analyser sees them: mono, float, at its rate.
std::vector<float> decodeSamples(const std::filesystem::path& mp3, const std::filesystem::path& dir) {
    const std::string raw = (dir / "samples.raw").string();
    const ProcessResult result = runProcess(
        {"gst-launch-1.0", "-q", "filesrc", "location=" + mp3.string(), "!", "decodebin", "!", "audioconvert",
         "!", "audioresample", "!", "audio/x-raw,format=F32LE,channels=1,rate=" + std::to_string(kRateHz),
         "!", "filesink", "location=" + raw},
        kProcessLimit);
    if (result.exitCode != 0)
        throw std::runtime_error("gst-launch-1.0 cannot decode " + mp3.string());
    const std::string bytes = readFileBytes(raw);
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

// Mean square over the frames that are speech, not pause.
double speechPower(const std::vector<float>& samples) {
    double sum = 0;
    std::size_t counted = 0;
    for (std::size_t first = 0; first + kSamplesPerFrame <= samples.size(); first += kSamplesPerFrame) {
        double frame = 0;
        for (std::size_t i = first; i < first + kSamplesPerFrame; ++i)
            frame += double(samples[i]) * samples[i];
        if (10 * std::log10(std::max(frame / kSamplesPerFrame, 1e-20)) > kSilenceDb) {
            sum += frame;
            counted += kSamplesPerFrame;
        }
    }
    return counted ? sum / double(counted) : 0;
}

// 32-bit float samples keep speech and noise unclipped.
void writeFloatWav(const std::filesystem::path& path, const std::vector<float>& samples) {
    const auto dataBytes = std::uint32_t(samples.size() * sizeof(float));
    std::string wav = wavHeader(WavSamples::Float32, 1, kRateHz, dataBytes);
    wav.append(reinterpret_cast<const char*>(samples.data()), dataBytes);
    std::ofstream(path, std::ios::binary) << wav;
}

// The article with seeded white noise kSnrDb below its speech, as a WAV the analyser can read.
std::filesystem::path withNoise(const std::filesystem::path& mp3, const std::filesystem::path& dir,
                                std::uint32_t seed) {
    std::vector<float> samples = decodeSamples(mp3, dir);
    const double power = speechPower(samples);
    if (power <= 0)
        throw std::runtime_error(mp3.string() + " has no speech");
    std::mt19937 random(seed);
    std::normal_distribution<float> noise(0.0f, float(std::sqrt(power / std::pow(10.0, kSnrDb / 10))));
    for (float& sample : samples)
        sample += noise(random);
    const std::filesystem::path wav = dir / (mp3.stem().string() + "-noisy.wav");
    writeFloatWav(wav, samples);
    return wav;
}

std::vector<Sentence> sentencesOf(const std::filesystem::path& audio) {
    return SentenceFinder::find(EnvelopeAnalyzer::decode(QString::fromStdString(audio.string()), {}).speech,
                                EnvelopeAnalyzer::kFrameMs);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const std::string foundFigure =
        "sentence starts found within 150 ms of the transcript's cue starts, clean / "
        "white noise at 20 dB SNR";
    const std::string extraFigure =
        "extra sentence marks (no cue start within 150 ms), % of cues, clean / white noise at 20 dB SNR";
    try {
        ScratchDir dir;
        std::vector<std::filesystem::path> articles;
        for (const auto& entry : std::filesystem::directory_iterator(kCourseAudios)) {
            std::filesystem::path vtt = entry.path();
            if (entry.path().extension() == ".mp3" && std::filesystem::exists(vtt.replace_extension(".vtt")))
                articles.push_back(entry.path());
        }
        if (articles.empty())
            throw std::runtime_error("no article of the sample course has a transcript (.vtt)");
        std::sort(articles.begin(), articles.end());
        Score clean;
        Score noisy;
        std::uint32_t seed = kNoiseSeed;
        for (const auto& mp3 : articles) {
            std::filesystem::path vttPath = mp3;
            const std::vector<Cue> cues =
                readTranscript(readFileBytes(vttPath.replace_extension(".vtt")), TranscriptFormat::WebVtt)
                    .cues;
            const std::string id = mp3.stem().string();
            clean.add(score(id + " clean", cues, sentencesOf(mp3)));
            noisy.add(score(id + " noisy", cues, sentencesOf(withNoise(mp3, dir.path(), seed++))));
        }
        const std::string counted =
            " (" + std::to_string(clean.cues) + " cues in " + std::to_string(articles.size()) + " articles)";
        const bool found =
            100.0 * double(std::min(clean.found, noisy.found)) >= kFoundGoalPercent * double(clean.cues);
        const bool extra =
            100.0 * double(std::max(clean.extra, noisy.extra)) <= kExtraGoalPercent * double(clean.cues);
        printRow(foundFigure + counted,
                 percentOf(clean.found, clean.cues) + " / " + percentOf(noisy.found, noisy.cues), "≥ 95%",
                 found);
        printRow(extraFigure, percentOf(clean.extra, clean.cues) + " / " + percentOf(noisy.extra, noisy.cues),
                 "≤ 5%", extra);
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "sentences bench: " << e.what() << "\n";
        printRow(foundFigure, std::string("failed: ") + e.what(), "≥ 95%", false);
        return 1;
    }
}
