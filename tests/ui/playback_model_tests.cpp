// The practice model on its own: a PlaybackController over a real player into fakesink, a
// real download controller and settings, and no window. What the panel, the menus and MPRIS
// rely on is checked here once; their own tests keep only what they show.
#include "UiTestSupport.h"

#include "audio/ABRepeat.h"
#include "audio/AudioPlayer.h"
#include "audio/OutputVolume.h"
#include "audio/SegmentRunner.h"
#include "tests/support/LoopbackServer.h"
#include "ui/AppSettings.h"
#include "ui/DownloadController.h"
#include "ui/NetworkProxy.h"
#include "ui/PlaybackController.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QFileInfo>

namespace kb {

void PrintTo(PlayState state, std::ostream* os) {
    constexpr const char* kNames[] = {"Idle",         "Playing",     "Paused",
                                      "NeedDownload", "Downloading", "Repositioned"};
    *os << kNames[int(state)];
}

} // namespace kb

using namespace kb;
using namespace kb::test;
using namespace std::chrono_literals;

namespace {

constexpr int kToneMs = 8000;
// How far a real player may be from where a test expects it.
constexpr qint64 kSlackMs = 150;
constexpr int kDownloadWaitMs = 20000;

// Serves /lesson.wav a block at a time, so that a download lasts long enough to be cancelled;
// anything else is missing.
class AudioServer {
public:
    explicit AudioServer(QByteArray wav)
        : m_wav(wav.toStdString())
        , m_server([this](ServerConnection& c) { serve(c); }) {}
    QString url(const char* path) const { return QString::fromStdString(m_server.url(path)); }

private:
    static constexpr std::size_t kBlockBytes = 64 * 1024;

    void serve(ServerConnection& c) {
        while (const auto head = c.readRequest()) {
            const bool sent =
                head->starts_with("GET /lesson.wav ")
                    ? c.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(m_wav.size()) +
                             "\r\n\r\n") &&
                          c.sendSlowly(m_wav, kBlockBytes, 20ms)
                    : c.send(LoopbackServer::response("HTTP/1.1 404 Not Found", "missing"));
            if (!sent)
                return;
        }
    }

    const std::string m_wav;
    LoopbackServer m_server;
};

// What the panel hears from the model: the play state, each transportChanged with what the
// Play button's caption is worked out from at that moment, and the timeline turned on or off.
struct Heard {
    struct Transport {
        PlayState state;
        // Idle: stopped by the learner (or the end), not new; NeedDownload: a download was tried.
        bool again;
        bool operator==(const Transport&) const = default;
    };
    std::vector<PlayState> states;
    std::vector<Transport> transports;
    std::vector<bool> opens;

    static Transport transportOf(const PlaybackController& playback) {
        const PlayState state = playback.playState();
        return {state, state == PlayState::Idle           ? playback.stoppedByLearner()
                       : state == PlayState::NeedDownload ? playback.downloadTried()
                                                          : false};
    }
    explicit Heard(PlaybackController& playback) {
        QObject::connect(&playback, &PlaybackController::playStateChanged, &m_context,
                         [this](PlayState state) { states.push_back(state); });
        QObject::connect(&playback, &PlaybackController::transportChanged, &m_context,
                         [this, &playback] { transports.push_back(transportOf(playback)); });
        QObject::connect(&playback, &PlaybackController::openChanged, &m_context,
                         [this](bool open) { opens.push_back(open); });
    }
    void clear() {
        states.clear();
        transports.clear();
        opens.clear();
    }

private:
    QObject m_context; // ends the connections with the recorder
};

std::ostream& operator<<(std::ostream& os, const Heard::Transport& t) {
    PrintTo(t.state, &os);
    return os << (t.again ? " again" : "");
}

// The model as main() assembles it, without the window: the services a test window gets, a
// player into fakesink, the download controller and the settings.
class PlaybackModelTest : public ::testing::Test {
protected:
    TestServices env;
    AppServices services = env.services();
    AppSettings settings{services.folders.config, services.folders.state};
    DownloadController downloads{services.folders, services.tls, services.readTimeout,
                                 NetworkProxy::chooser(services.proxy)};
    std::unique_ptr<PlaybackController> playback;
    QString audio = env.dataFile(QStringLiteral("resources/audios/lesson.wav"));

    void SetUp() override {
        OutputVolume::set(OutputVolume::fullVolume);
        playback = makePlayback(settings);
    }
    void TearDown() override {
        EXPECT_TRUE(QApplication::allWidgets().isEmpty()) << "the model needs no widget";
    }
    std::unique_ptr<PlaybackController> makePlayback(AppSettings& over) {
        return std::make_unique<PlaybackController>(services.playerFactory(), downloads, over, env.boxes);
    }
    AudioPlayer& player() const { return playback->player(); }
    qint64 position() const { return player().positionMs(); }
    QString errors() const { return env.boxes.errors.join(u'\n'); }

    // A tone on disk, offered as an article's audio that needs no download.
    void offerTone(int durationMs) {
        writeToneWav(audio.toStdString(), durationMs, 1);
        playback->offerAudio(QStringLiteral("http://127.0.0.1:9/lesson.wav"), audio,
                             services.folders.unfinishedDownloads());
    }
    void startPlaying() {
        playback->playOrPause();
        ASSERT_TRUE(waitFor([&] { return player().isPlaying(); })) << errors().toStdString();
    }
    void playUntil(qint64 ms) {
        ASSERT_TRUE(waitFor([&] { return position() >= ms; })) << position();
    }
};

// ---- The play state ----

enum class Intent {
    Offer,        // offerAudio with the server's file `path`, into `audio`
    Play,         // the Play action: play, pause, go on, download or cancel
    Stop,         // the Stop action
    Pause,        // pause() as the sentence and training parts call it
    Seek,         // the timeline let go at `ms`
    End,          // playback runs into the end of the file
    DownloadEnds, // the running download ends by itself
};

struct Step {
    const char* from = "";
    Intent intent = Intent::Play;
    const char* path = nullptr; // Offer
    int ms = 0;                 // Seek
    PlayState state = PlayState::Idle;
    bool playing = false;
    bool open = false;
    // What the Play button's caption depends on besides the state (see Heard::Transport).
    bool again = false;
    bool error = false; // a box tells the learner what went wrong
};

const char* intentName(Intent intent) {
    constexpr const char* kNames[] = {"offer", "play", "stop", "pause", "seek", "end", "download ends"};
    return kNames[int(intent)];
}

// From each state, each intent: the state it leads to and what the panel is told. A state that
// changes is announced once, and transportChanged follows whatever changes the caption (a move
// of the timeline while not playing keeps it); what leaves things as they are says nothing.
TEST_F(PlaybackModelTest, EachIntentLeadsToItsStateAndTellsThePanelOnce) {
    const QString tone = env.cacheFile(QStringLiteral("tone.wav"));
    writeToneWav(tone.toStdString(), kToneMs, 1);
    AudioServer server(fileBytes(tone));

    using enum PlayState;
    using enum Intent;
    const Step steps[] = {
        {.from = "no file", .intent = Play, .state = Idle}, // Play is off
        {.from = "no file", .intent = Offer, .path = "/missing.wav", .state = NeedDownload},
        {.from = "need download", .intent = Play, .state = Downloading},
        {.from = "downloading", .intent = Stop, .state = Downloading}, // Stop is off
        {.from = "downloading", .intent = DownloadEnds, .state = NeedDownload, .again = true, .error = true},
        {.from = "download failed", .intent = Offer, .path = "/lesson.wav", .state = NeedDownload},
        {.from = "need download", .intent = Play, .state = Downloading},
        {.from = "downloading", .intent = Play, .state = NeedDownload, .again = true}, // cancel
        // Again at once, before the cancelled download has wound down: it follows, not lost.
        {.from = "cancelled", .intent = Play, .state = Downloading},
        {.from = "downloading", .intent = DownloadEnds, .state = Idle},
        {.from = "ready", .intent = Pause, .state = Idle},
        {.from = "ready", .intent = Play, .state = Playing, .playing = true, .open = true},
        {.from = "playing", .intent = Seek, .ms = 2000, .state = Playing, .playing = true, .open = true},
        {.from = "playing", .intent = Play, .state = Paused, .open = true},
        {.from = "paused", .intent = Pause, .state = Paused, .open = true},
        {.from = "paused", .intent = Play, .state = Playing, .playing = true, .open = true},
        {.from = "playing", .intent = Pause, .state = Paused, .open = true},
        {.from = "paused", .intent = Seek, .ms = 3000, .state = Repositioned, .open = true},
        {.from = "repositioned", .intent = Seek, .ms = 3500, .state = Repositioned, .open = true},
        {.from = "repositioned", .intent = Play, .state = Playing, .playing = true, .open = true},
        {.from = "playing", .intent = Stop, .state = Idle, .again = true},
        {.from = "stopped", .intent = Stop, .state = Idle, .again = true}, // Stop is off
        {.from = "stopped", .intent = Play, .state = Playing, .playing = true, .open = true},
        {.from = "playing", .intent = End, .state = Idle, .again = true},
        {.from = "stopped at the end", .intent = Play, .state = Playing, .playing = true, .open = true},
        {.from = "playing", .intent = Play, .state = Paused, .open = true},
        {.from = "paused", .intent = Stop, .state = Idle, .again = true},
        {.from = "stopped", .intent = Play, .state = Playing, .playing = true, .open = true},
        {.from = "playing", .intent = Pause, .state = Paused, .open = true},
        {.from = "paused", .intent = Seek, .ms = 1000, .state = Repositioned, .open = true},
        {.from = "repositioned", .intent = Stop, .state = Idle, .again = true},
    };
    Heard heard(*playback);
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string("from ") + step.from + ": " + intentName(step.intent));
        const PlayState before = playback->playState();
        const bool openBefore = playback->isOpen();
        const Heard::Transport captionBefore = Heard::transportOf(*playback);
        const qsizetype errorsBefore = env.boxes.errors.size();
        heard.clear();
        switch (step.intent) {
        case Offer:
            playback->prepareForArticle();
            playback->offerAudio(server.url(step.path), audio, services.folders.unfinishedDownloads());
            break;
        case Play:
            playback->playAction()->trigger();
            break;
        case Stop:
            playback->stopAction()->trigger();
            break;
        case Pause:
            playback->pause();
            break;
        case Seek:
            playback->seekTo(step.ms);
            EXPECT_NEAR(double(position()), step.ms, kSlackMs);
            break;
        case End:
            playback->seekTo(playback->durationMs() - 200);
            break;
        case DownloadEnds:
            break;
        }
        if (step.intent == End || step.intent == DownloadEnds)
            waitFor([&] { return playback->playState() != before; }, kDownloadWaitMs);
        EXPECT_EQ(playback->playState(), step.state);
        EXPECT_TRUE(waitFor([&] { return player().isPlaying() == step.playing; }))
            << "the player " << (step.playing ? "does not play" : "plays");
        EXPECT_EQ(playback->isOpen(), step.open);
        EXPECT_EQ(playback->stopAction()->isEnabled(), step.open);

        EXPECT_EQ(heard.states, step.state == before ? std::vector<PlayState>{} : std::vector{step.state});
        const Heard::Transport caption{step.state, step.again};
        if (caption != captionBefore && step.state != Repositioned) {
            ASSERT_FALSE(heard.transports.empty());
            EXPECT_EQ(heard.transports.back(), caption) << "what the caption is worked out from at the end";
        } else {
            EXPECT_TRUE(heard.transports.empty()) << heard.transports.size();
        }
        EXPECT_EQ(heard.opens, step.open == openBefore ? std::vector<bool>{} : std::vector{step.open});
        EXPECT_EQ(env.boxes.errors.size() > errorsBefore, step.error) << errors().toStdString();
    }
    EXPECT_TRUE(QFileInfo(audio).isFile()) << "the download is where it was asked to go";
}

// Pressing Play twice before the file has opened (a double click, Space twice) is play and
// pause: once open, the player stands where the learner was, and reads Paused.
TEST_F(PlaybackModelTest, APauseWhileTheFileOpensHoldsOnceItHasOpened) {
    offerTone(kToneMs);
    constexpr qint64 kLeftAtMs = 3000;
    settings.setResumePosition(audio, kLeftAtMs);
    playback->playOrPause();
    ASSERT_EQ(player().state(), AudioPlayer::State::Opening);
    playback->playOrPause();
    EXPECT_EQ(playback->playState(), PlayState::Paused);
    ASSERT_TRUE(waitFor([&] { return playback->durationMs() > 0; })) << errors().toStdString();
    EXPECT_FALSE(player().isPlaying());
    EXPECT_EQ(playback->playState(), PlayState::Paused);
    EXPECT_EQ(settings.resumePosition(audio), kLeftAtMs) << "where the learner was is kept";
    playback->playOrPause();
    EXPECT_EQ(playback->playState(), PlayState::Playing);
    ASSERT_TRUE(waitFor([&] { return player().isPlaying(); }));
    EXPECT_NEAR(double(position()), kLeftAtMs, kSlackMs);
}

// ---- How it sounds ----

TEST_F(PlaybackModelTest, ASpeedFromOutsideSnapsToAnOfferedOneAndIsKept) {
    std::vector<double> heard;
    QObject context;
    QObject::connect(playback.get(), &PlaybackController::speedChanged, &context,
                     [&](double rate) { heard.push_back(rate); });
    const struct {
        double rate;
        int index; // into kSpeeds
    } rows[] = {
        {0.75, 1}, {0.8, 1}, // between two offered speeds: the nearest, and no news when it stays
        {1.5, 4},  {9.0, 4}, // past the fastest
        {0.1, 0},            // below the slowest
        {1.25, 3}, {std::numeric_limits<double>::quiet_NaN(), 3},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.rate);
        const double before = playback->speed();
        heard.clear();
        playback->setSpeed(row.rate);
        const double speed = PlaybackController::kSpeeds[std::size_t(row.index)];
        EXPECT_DOUBLE_EQ(playback->speed(), speed);
        EXPECT_DOUBLE_EQ(player().rate(), speed);
        EXPECT_EQ(heard, speed == before ? std::vector<double>{} : std::vector{speed});
    }
    settings.sync();
    AppSettings nextRun(services.folders.config, services.folders.state);
    const auto again = makePlayback(nextRun);
    EXPECT_DOUBLE_EQ(again->speed(), 1.25);
    EXPECT_DOUBLE_EQ(again->player().rate(), 1.25);
}

TEST_F(PlaybackModelTest, VolumeAndMuteAreAppliedToTheOutputAndKept) {
    std::vector<int> levels;
    std::vector<bool> mutes;
    QObject context;
    QObject::connect(playback.get(), &PlaybackController::volumeChanged, &context,
                     [&](int level) { levels.push_back(level); });
    QObject::connect(playback.get(), &PlaybackController::mutedChanged, &context,
                     [&](bool muted) { mutes.push_back(muted); });
    const struct {
        int asked;
        int level;
        std::uint32_t word;
    } rows[] = {{100, 100, 0x66006600u},
                {100, 100, 0x66006600u},
                {400, 250, 0xFF00FF00u},
                {-5, 0, 0x00000000u},
                {125, 125, 0x80008000u}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.asked);
        const int before = playback->volume();
        levels.clear();
        playback->setVolume(row.asked);
        EXPECT_EQ(playback->volume(), row.level);
        EXPECT_EQ(OutputVolume::get(), row.word);
        EXPECT_EQ(levels, row.level == before ? std::vector<int>{} : std::vector{row.level});
    }

    playback->setMuted(true);
    playback->setMuted(true);
    EXPECT_EQ(mutes, std::vector{true});
    EXPECT_EQ(OutputVolume::get(), 0u);
    playback->setVolume(40); // while muted only the level to come back to moves
    EXPECT_EQ(OutputVolume::get(), 0u);
    EXPECT_EQ(playback->volume(), 40);

    // The next run starts muted at that level, whatever the output was left at.
    settings.sync();
    OutputVolume::set(OutputVolume::fullVolume);
    AppSettings nextRun(services.folders.config, services.folders.state);
    auto again = makePlayback(nextRun);
    EXPECT_TRUE(again->muted());
    EXPECT_EQ(again->volume(), 40);
    EXPECT_EQ(OutputVolume::get(), 0u);
    again->setMuted(false);
    EXPECT_EQ(OutputVolume::get(), 0x29002900u);

    again->setVolume(200);
    nextRun.sync();
    OutputVolume::set(OutputVolume::fullVolume);
    AppSettings thirdRun(services.folders.config, services.folders.state);
    const auto third = makePlayback(thirdRun);
    EXPECT_FALSE(third->muted());
    EXPECT_EQ(third->volume(), 200);
    EXPECT_EQ(OutputVolume::get(), 0xCC00CC00u);
}

// ---- A pause during a hold ----

// The two holds the practice makes: the silence at B before an A-B repeat jumps back, and the
// one after a sentence while shadowing; the learner pauses with the Play button or the
// sentence part pauses through pause().
struct HoldCase {
    const char* name;
    bool beforeRepeat;
    bool viaPause;
};

void PrintTo(const HoldCase& c, std::ostream* os) {
    *os << c.name;
}

class PauseDuringAHold : public PlaybackModelTest, public ::testing::WithParamInterface<HoldCase> {};

constexpr int kHoldMs = 1000;
constexpr qint64 kSegmentStartMs = 1000;
constexpr qint64 kSegmentEndMs = 1600;

TEST_P(PauseDuringAHold, NeverPlaysOnAndReadsPausedUntilTheLearnerGoesOn) {
    offerTone(30000);
    startPlaying();
    playUntil(300);
    SegmentRunner& runner = playback->repeat().runner();
    if (GetParam().beforeRepeat) {
        playback->repeat().setHoldMs(kHoldMs);
        playback->repeatStretch(kSegmentStartMs, kSegmentEndMs);
    } else {
        // As a shadowing run starts on a sentence.
        playback->playFrom(kSegmentStartMs);
        SegmentRunner::Plan plan;
        plan.startMs = kSegmentStartMs;
        plan.endMs = kSegmentEndMs;
        plan.endAction = SegmentRunner::EndAction::Hold;
        plan.endHold = SegmentRunner::HoldTime::fixed(kHoldMs);
        ASSERT_TRUE(runner.watch(&player(), plan));
    }
    ASSERT_TRUE(waitFor([&] { return runner.isHolding(); }, 5000)) << position();
    EXPECT_FALSE(player().isPlaying()) << "silence in the hold";
    EXPECT_EQ(playback->playState(), PlayState::Playing) << "the hold is the practice's, not a pause";

    bool playedAgain = false;
    QObject context;
    QObject::connect(&player(), &AudioPlayer::stateChanged, &context, [&](AudioPlayer::State state) {
        playedAgain = playedAgain || state == AudioPlayer::State::Playing;
    });
    if (GetParam().viaPause)
        playback->pause();
    else
        playback->playOrPause();
    EXPECT_EQ(playback->playState(), PlayState::Paused);
    EXPECT_FALSE(runner.isHolding());
    spin(kHoldMs + 300); // past where the hold would have ended
    EXPECT_FALSE(playedAgain) << "the end of the hold does not play over the pause";
    EXPECT_FALSE(player().isPlaying());
    EXPECT_EQ(playback->playState(), PlayState::Paused);

    playback->playOrPause();
    EXPECT_EQ(playback->playState(), PlayState::Playing);
    ASSERT_TRUE(waitFor([&] { return player().isPlaying(); }));
    if (GetParam().beforeRepeat) {
        EXPECT_NEAR(double(position()), kSegmentStartMs, kSlackMs) << "the repeat goes on from A";
        EXPECT_TRUE(playback->repeat().isArmed());
    } else {
        EXPECT_GE(position(), kSegmentEndMs - kSlackMs) << "shadowing goes on past the sentence";
        EXPECT_FALSE(runner.isActive()) << "the run is over";
    }
    EXPECT_TRUE(env.boxes.errors.isEmpty()) << errors().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Holds, PauseDuringAHold,
                         ::testing::Values(HoldCase{"BeforeARepeatByPlay", true, false},
                                           HoldCase{"BeforeARepeatByPause", true, true},
                                           HoldCase{"AfterAShadowedSentenceByPlay", false, false},
                                           HoldCase{"AfterAShadowedSentenceByPause", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
