// How far past B playback gets before the A-B repeat jumps back, over 20 passes, with the real
// GStreamer player playing in real time into a synchronised fake sink; and the same through the
// segment runner for a training ladder, whose every pass plays at another rate.
#include "audio/ABRepeat.h"
#include "audio/AudioPlayer.h"
#include "audio/SegmentRunner.h"
#include "bench/BenchSupport.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <iostream>
#include <numbers>
#include <vector>

using namespace kb;
using namespace kb::bench;

namespace {

constexpr std::int64_t kAMs = 1000;
constexpr std::int64_t kBMs = 1600;
constexpr std::int64_t kStartMs = 1300;
constexpr int kPasses = 20;
constexpr int kToneMs = 5000;
constexpr int kRateHz = 44100;
constexpr int kChannels = 2;
constexpr double kToneHz = 440;
constexpr double kAmplitude = 8000;
constexpr int kWaitBoundMs = 60000;
constexpr double kGoalMs = 50;
// The position is sampled this often, apart from the repeat's own checks, and the furthest sample
// of each pass is how far past B the listener got (at most one interval short of the jump).
constexpr int kSampleIntervalMs = 1;
// Training passes from slow to fast; past the last rung every pass plays at 2x.
const std::vector<double> kLadder{0.5, 0.75, 1.0, 1.25, 1.5, 2.0};

void writeToneWav(const std::string& path) {
    constexpr std::uint32_t frames = std::uint32_t(std::int64_t(kRateHz) * kToneMs / 1000);
    constexpr std::uint32_t dataBytes = frames * kChannels * 2;
    std::string wav = wavHeader(WavSamples::Int16, kChannels, kRateHz, dataBytes);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double t = double(i) / kRateHz;
        const auto sample =
            static_cast<std::int16_t>(kAmplitude * std::sin(2 * std::numbers::pi * kToneHz * t));
        for (int c = 0; c < kChannels; ++c)
            appendLittleEndian(wav, static_cast<std::uint16_t>(sample), 2);
    }
    std::ofstream(path, std::ios::binary) << wav;
}

// Runs the event loop until `done` holds or the bound passes.
bool runUntil(const std::function<bool()>& done) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done())
            loop.quit();
    });
    poll.start(1);
    QTimer::singleShot(kWaitBoundMs, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

// Plays through `repeat` (an ABRepeat or a SegmentRunner, started by `start`) for kPasses passes
// and prints how far past B the furthest sample of each pass got.
template <typename Repeat>
void measure(const std::string& figure, const std::string& path,
             const std::function<bool(Repeat&, AudioPlayer&)>& start, void (Repeat::*stop)()) {
    try {
        AudioPlayer player(AudioPlayer::silentSink);
        player.open(QString::fromStdString(path));
        if (!runUntil([&] { return player.state() != AudioPlayer::State::Opening; }) ||
            player.state() != AudioPlayer::State::Stopped)
            throw std::runtime_error("the file did not open");
        Repeat repeat;
        player.seek(kStartMs);

        std::vector<std::int64_t> reachedMs;
        std::int64_t furthestMs = 0;
        QTimer sampler;
        sampler.setTimerType(Qt::PreciseTimer);
        QObject::connect(&sampler, &QTimer::timeout,
                         [&] { furthestMs = std::max<std::int64_t>(furthestMs, player.positionMs()); });
        QObject::connect(&repeat, &Repeat::jumpedBack, [&] {
            reachedMs.push_back(furthestMs);
            furthestMs = 0;
        });
        if (!start(repeat, player))
            throw std::runtime_error("the repeat did not start");
        sampler.start(kSampleIntervalMs);
        runUntil([&] { return repeat.passCount() >= kPasses; });
        sampler.stop();
        (repeat.*stop)();
        player.stop();
        if (reachedMs.size() < std::size_t(kPasses))
            throw std::runtime_error("only " + std::to_string(reachedMs.size()) + " passes");
        std::vector<double> overshoot;
        for (std::size_t i = 0; i < std::size_t(kPasses); ++i)
            overshoot.push_back(double(reachedMs[i] - kBMs));
        const double worst = percentile(overshoot, 100);
        double sum = 0;
        for (double o : overshoot)
            sum += o;
        printRow(figure, fixed(worst, 0) + " / " + fixed(sum / kPasses, 1) + " ms", "≤ 50 ms",
                 worst <= kGoalMs);
    } catch (const std::exception& e) {
        printRow(figure, std::string("failed: ") + e.what(), "≤ 50 ms", false);
    }
}

void measureBoth(const std::string& label, const std::string& path) {
    measure<ABRepeat>(
        "A-B repeat overshoot past B, " + label + " (20 passes, max / mean)", path,
        [](ABRepeat& repeat, AudioPlayer& player) {
            // As the window does: armed, then played from where the learner is.
            const bool armed = repeat.arm(&player, kAMs, kBMs);
            player.play();
            return armed;
        },
        &ABRepeat::disarm);
    measure<SegmentRunner>(
        "Segment runner overshoot past the end, " + label + ", ladder 0.5x to 2x (20 passes, max / mean)",
        path,
        [](SegmentRunner& runner, AudioPlayer& player) {
            SegmentRunner::Plan plan;
            plan.startMs = kAMs;
            plan.endMs = kBMs;
            plan.passes = SegmentRunner::unlimitedPasses;
            plan.rates = kLadder;
            return runner.play(&player, plan);
        },
        &SegmentRunner::stop);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ScratchDir dir;
    const std::string wav = (dir.path() / "tone.wav").string();
    writeToneWav(wav);
    measureBoth("WAV tone", wav);
    // The sample course's spoken MP3, when the source tree is at hand: what learners really use.
    const std::string mp3 = KB_SOURCE_DIR "/demo/course/audios/daily-greet-1.mp3";
    if (std::filesystem::exists(mp3))
        measureBoth("MP3 speech", mp3);
    return 0;
}
