// How long the UI thread stalls while the window downloads audio on its own client: a 5 ms
// timer's lateness (StallMeter: percentiles, the longest stall and the time lost to stalls over
// 50 ms), sampled all through a download started with the Play button; while it
// aligns a ten-minute reading with its text, from opening the file to its aligned sentences;
// and while it adds a podcast feed of thousands of episodes, until they are in the tree.
// The reading is real speech, Asterisk's English prompts (asterisk-core-sounds-en-wav, with
// their texts from asterisk-core-sounds-en), joined at run time.
#include "bench/BenchServer.h"
#include "bench/BenchSupport.h"
#include "bench/BenchWindow.h"
#include "bench/StallMeter.h"
#include "ui/PlayState.h"
#include "ui/DownloadController.h"
#include "ui/MainWindow.h"
#include "ui/PlaybackController.h"
#include "ui/SentenceController.h"
#include "tests/speechcorpus/SpeechCorpus.h"

#include <QAction>
#include <QEventLoop>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>

#include <functional>
#include <iostream>

using namespace kb;
using namespace kb::bench;

namespace {

// The window is shown and its events are spun for these 3 s before any meter starts, so the stalls
// sampled belong to the work being measured rather than to the window's first show.
constexpr int kSettleMs = 3000;
// A download that has not ended by then is cancelled through the window's own button.
constexpr int kWatchdogMs = 180000;

// One download to measure: the label names it in the row, the path is asked of the bench server,
// and the bytes are the size the saved file must have for the row to count.
struct Scenario {
    const char* label;
    std::string path;
    std::uint64_t bytes;
};

// A fresh window offers the server's URL to the playback controller with a distinct target per
// scenario (index 0, 1, 2 give bench-0.mp3, bench-1.mp3, bench-2.mp3), presses Play, and spins a
// local loop until the download controller reports finished, failed or cancelled.
void measure(BenchWindowEnv& env, const BenchServer& server, const Scenario& scenario, int index) {
    auto window = env.makeWindow();
    window->show();
    spinEvents(kSettleMs);
    auto& playback = *window->findChild<PlaybackController*>(QStringLiteral("playbackController"));
    auto& downloads = *window->findChild<DownloadController*>(QStringLiteral("downloadController"));
    const QString audioPath = env.folders().data + QStringLiteral("resources/audios/bench-%1.mp3").arg(index);
    playback.offerAudio(QString::fromStdString(server.url(scenario.path)), audioPath,
                        env.folders().unfinishedDownloads());

    StallMeter stalls;
    QElapsedTimer clock;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    // The watchdog presses the same Play action, but only while the state is still Downloading, so
    // a download that has already ended is not started again; the cancel it causes ends the loop
    // through the cancelled signal.
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        if (playback.playState() == PlayState::Downloading)
            playback.playAction()->trigger();
    });

    // Clock, meter and watchdog all start before the Play press, so the first samples cover the
    // press itself.
    clock.start();
    stalls.start();
    watchdog.start(kWatchdogMs);
    // The download runs on its worker thread; this thread only shows its progress.
    playback.playAction()->trigger();
    QEventLoop loop;
    // Any of the three endings quits the loop, so a failed or cancelled download cannot leave the
    // bench waiting forever.
    QObject::connect(&downloads, &DownloadController::finished, &loop, &QEventLoop::quit);
    QObject::connect(&downloads, &DownloadController::failed, &loop, &QEventLoop::quit);
    QObject::connect(&downloads, &DownloadController::cancelled, &loop, &QEventLoop::quit);
    loop.exec();
    // The time is read before the meter stops, so it runs from the Play press to the end signal.
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    stalls.stop();
    watchdog.stop();

    const std::string figure = std::string("UI-thread stalls during a window download, ") + scenario.label +
                               " (5 ms timer lateness)";
    const std::string bad = checkDownloadedFile(audioPath.toStdString(), scenario.bytes);
    // The row counts only if the file has the expected size, playback is back to Idle and the
    // meter took at least one sample; otherwise the window's error boxes go to standard error and
    // the row is marked unmeasured.
    if (!bad.empty() || playback.playState() != PlayState::Idle || stalls.latenessMs().empty()) {
        std::cerr << "ui bench: download did not complete: " << bad << " "
                  << env.boxes.errors.join(u'\n').toStdString() << "\n";
        printUnmeasuredRow(figure, "the download did not complete", StallMeter::goal());
        return;
    }
    printRow(figure, stalls.summary() + ", " + fixed(seconds, 1) + " s", StallMeter::goal(),
             stalls.meetsGoal());
    window->close();
}

// 600 s is ten minutes of speech; alignment is given up after 900000 ms, i.e. 15 minutes.
constexpr double kReadingSeconds = 600;
constexpr int kAlignmentLimitMs = 900000;
// Skips with an unmeasured row when the speech corpus is missing; otherwise writes the joined
// reading as a WAV and its sentences, one per line, into reading.txt in the same data folder
// before the audio is opened.
void measureAlignment(BenchWindowEnv& env) {
    const std::string figure = "UI-thread stalls while the window aligns a 10-minute reading with its text "
                               "(5 ms timer lateness), and the time to its aligned sentences";
    if (const auto why = speechcorpus::missing()) {
        printUnmeasuredRow(figure, *why, StallMeter::goal());
        return;
    }
    const speechcorpus::Recording reading =
        speechcorpus::longReading(speechcorpus::Speaker::Allison, kReadingSeconds, 1);
    const QString audio = env.folders().data + QStringLiteral("reading.wav");
    speechcorpus::writeWav(audio.toStdString(), reading);
    QFile text(env.folders().data + QStringLiteral("reading.txt"));
    if (!text.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write the reading's text");
    for (const std::string& sentence : reading.texts)
        text.write(QByteArray::fromStdString(sentence + "\n"));
    text.close();

    auto window = env.makeWindow();
    window->show();
    spinEvents(kSettleMs);
    auto& sentences = *window->findChild<SentenceController*>(QStringLiteral("sentenceController"));
    StallMeter stalls;
    QElapsedTimer clock;
    clock.start();
    stalls.start();
    window->openLocalAudio(audio);
    QEventLoop loop;
    QTimer poll;
    // Ending needs both a transcript and the window no longer listening, so the time covers the
    // whole alignment; past the limit the loop ends anyway and the check below decides.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if ((sentences.hasTranscript() && !sentences.isListening()) || clock.elapsed() > kAlignmentLimitMs)
            loop.quit();
    });
    poll.start(100);
    loop.exec();
    stalls.stop();
    const double seconds = double(clock.elapsed()) / 1000;
    if (!sentences.hasTranscript()) {
        printUnmeasuredRow(figure, "no aligned sentences", StallMeter::goal());
        return;
    }
    // The minutes come from the samples themselves: samples divided by the rate gives seconds,
    // divided by 60 gives about 10.0 for this reading.
    printRow(figure,
             stalls.summary() + ", " + fixed(seconds, 1) + " s for " +
                 fixed(double(reading.samples.size()) / reading.rateHz / 60, 1) + " min",
             StallMeter::goal(), stalls.meetsGoal());
    window->close();
}

constexpr int kFeedEpisodes = 5000;
// 5000 episodes at 500 a year span ten years: episode i falls in year 2026 − i/500, so i = 0 is
// 2026 and i = 4999 is 2017.
constexpr int kEpisodesPerYear = 500;
constexpr int kFeedLimitMs = 120000;

// A podcast that has published for ten years, with show notes to each episode.
std::string bigFeed(const std::string& audioBase) {
    std::string feed = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\"><channel>"
                       "<title>A long-running podcast</title>\n";
    for (int i = 0; i < kFeedEpisodes; ++i) {
        const int year = 2026 - i / kEpisodesPerYear;
        // Spreads each year's 500 episodes over days 1 to 27: i % 500 = 0 gives day 1, 499 gives 1
        // + 13473/500 = 27.
        const int day = 1 + (i % kEpisodesPerYear) * 27 / kEpisodesPerYear;
        // Titles count down from 5000 while guids count up from 0, so each item has its own guid
        // and the newest item comes first.
        feed += "<item><title>Episode " + std::to_string(kFeedEpisodes - i) +
                ": listening to the news</title><guid>episode-" + std::to_string(i) +
                "</guid><pubDate>Mon, " + std::to_string(day) + " Jun " + std::to_string(year) +
                " 08:00:00 +0000</pubDate><description><![CDATA[<p>Show notes of this episode, with a "
                "few sentences about what is said in it and a link or two.</p>]]></description>"
                "<enclosure url=\"" +
                audioBase + std::to_string(i) + ".mp3\" type=\"audio/mpeg\" length=\"1000000\"/></item>\n";
    }
    return feed + "</channel></rss>\n";
}

void measureFeed(BenchWindowEnv& env) {
    const std::string figure = "UI-thread stalls while the window adds a podcast feed of " +
                               std::to_string(kFeedEpisodes) +
                               " episodes (5 ms timer lateness), and the time until they are in the tree";
    const std::string body = bigFeed("http://127.0.0.1:9/audio/");
    // Every request on a connection gets the same feed; the handler stops when no further request
    // arrives or a send fails.
    test::LoopbackServer server([&body](test::ServerConnection& connection) {
        while (connection.readRequest())
            if (!connection.send(test::LoopbackServer::response("HTTP/1.1 200 OK", body,
                                                                {"Content-Type: application/rss+xml"})))
                return;
    });
    auto window = env.makeWindow();
    window->show();
    spinEvents(kSettleMs);
    auto& tree = *window->findChild<QTreeView*>(QStringLiteral("catalogueTree"));
    // Counts every row without children, walking down from the root, so each episode under the
    // feed's node counts once, and so would any other childless row in the tree.
    const auto episodesShown = [&tree] {
        int episodes = 0;
        const QAbstractItemModel& model = *tree.model();
        const std::function<void(const QModelIndex&)> count = [&](const QModelIndex& parent) {
            for (int row = 0; row < model.rowCount(parent); ++row) {
                const QModelIndex index = model.index(row, 0, parent);
                if (model.rowCount(index) == 0)
                    ++episodes;
                else
                    count(index);
            }
        };
        count({});
        return episodes;
    };
    StallMeter stalls;
    QElapsedTimer clock;
    clock.start();
    stalls.start();
    window->addPodcastFeed(QString::fromStdString(server.url("/feed.xml")));
    QEventLoop loop;
    QTimer poll;
    // The whole tree is recounted every 100 ms; the loop ends at 5000 episodes or after 120 s.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (episodesShown() >= kFeedEpisodes || clock.elapsed() > kFeedLimitMs)
            loop.quit();
    });
    poll.start(100);
    loop.exec();
    stalls.stop();
    const double seconds = double(clock.elapsed()) / 1000;
    // Counted again after the meter stops, so a loop that ended on time alone is reported
    // unmeasured.
    if (episodesShown() < kFeedEpisodes) {
        std::cerr << "ui bench: feed not shown: " << env.boxes.errors.join(u'\n').toStdString() << "\n";
        printUnmeasuredRow(figure, "the episodes did not show", StallMeter::goal());
        return;
    }
    // The feed's size is shown in decimal megabytes (bytes divided by 1e6).
    printRow(figure,
             stalls.summary() + ", " + fixed(seconds, 2) + " s (" + fixed(double(body.size()) / 1e6, 1) +
                 " MB)",
             StallMeter::goal(), stalls.meetsGoal());
    window->close();
}

} // namespace

int main(int argc, char** argv) {
    prepareGuiEnvironment();
    QApplication app(argc, argv);
    try {
        BenchServer server;
        // One server and one window environment serve all measures; the environment is given the
        // server's base URL.
        BenchWindowEnv env(QString::fromStdString(server.url("")));
        constexpr std::uint64_t kMiB = 1024 * 1024;
        // Paths carry the numbers their labels state: the paced 8 MiB comes as 128 chunks of 64
        // KiB, at least 2.56 s, and the slow server as 40 chunks of 1 KiB, at least 6 s.
        const Scenario scenarios[] = {
            {"1 GiB at full speed", "/file/" + std::to_string(1024 * kMiB), 1024 * kMiB},
            {"8 MiB paced (64 KiB every 20 ms)", "/paced/" + std::to_string(8 * kMiB) + "/65536/20",
             8 * kMiB},
            {"slow server (1 KiB every 150 ms, 40 KiB)", "/paced/40960/1024/150", 40960},
        };
        int index = 0;
        for (const Scenario& scenario : scenarios)
            measure(env, server, scenario, index++);
        measureAlignment(env);
        measureFeed(env);
    } catch (const std::exception& e) {
        std::cerr << "ui bench: " << e.what() << "\n";
        return 1;
    }
    return exitStatus();
}
