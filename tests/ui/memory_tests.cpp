// What the program remembers between runs: settings, where the learner was in a file, the
// last catalogue for a start without the server, and which articles are downloaded.
#include "UiTestSupport.h"

#include "audio/ABRepeat.h"
#include "audio/AudioPlayer.h"
#include "audio/OutputVolume.h"
#include "tests/support/LoopbackServer.h"
#include "ui/AppSettings.h"
#include "ui/ArticleController.h"
#include "ui/BrowserPane.h"
#include "ui/DownloadController.h"
#include "ui/MainWindow.h"
#include "ui/PlaybackController.h"
#include "ui/TimelineSlider.h"
#include "ui/VolumeSlider.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

using namespace kb;
using namespace kb::test;

namespace {

// Length of the generated test tone in milliseconds; at 10000 ms, playing to 3.1 s or marking a
// stretch near 500–1500 ms never reaches the end, and the local-audio caption expects 00:00:10 to
// match it.
constexpr int kToneMs = 10000;
// Tolerance for positions read after playback has started, because the player has moved on a
// little by the time the position is read; for example, a resumed position must lie within 200 ms
// of where the last run paused.
constexpr qint64 kSlackMs = 200;

// Looks an action up by its object name. Callers use the result without a null check, so each name
// used here must match one the window gives its actions.
QAction* action(MainWindow& window, const char* name) {
    return window.findChild<QAction*>(QLatin1String(name));
}

// One table: a setting made in one run is there in the next; one that cannot be read is
// its default, quietly.
TEST(Settings, ComeBackInTheNextRun) {
    // One remembered setting per row. set runs in a first window and check in a second window
    // built over the same TestServices, so check can pass only through what the first window
    // stored.
    struct Row {
        const char* name;
        std::function<void(MainWindow&, WindowDriver&)> set;
        std::function<void(MainWindow&, WindowDriver&)> check;
    };
    const std::vector<Row> rows = {
        {"speed", [](MainWindow& w, WindowDriver&) { action(w, "speed3")->trigger(); },
         [](MainWindow& w, WindowDriver& ui) {
             EXPECT_TRUE(action(w, "speed3")->isChecked());
             // Both the checked menu entry and the player's rate are read, so the restored choice
             // must reach the menu and also be applied to the player.
             EXPECT_DOUBLE_EQ(ui.playback.player().rate(), 1.25);
         }},
        {"repeat count", [](MainWindow& w, WindowDriver&) { action(w, "repeat2")->trigger(); },
         [](MainWindow&, WindowDriver& ui) { EXPECT_EQ(ui.playback.repeat().passLimit(), 2); }},
        {"pause before repeats", [](MainWindow& w, WindowDriver&) { action(w, "pause1")->trigger(); },
         [](MainWindow&, WindowDriver& ui) { EXPECT_EQ(ui.playback.repeat().holdMs(), 1000); }},
        {"volume", [](MainWindow&, WindowDriver& ui) { ui.volume.setValue(100); },
         [](MainWindow&, WindowDriver& ui) {
             EXPECT_EQ(ui.volume.value(), 100);
             // The system output level is read through OutputVolume, not only the slider, so the
             // restored slider value must also be pushed to the output; the Keys test expects this
             // same value for slider 100.
             EXPECT_EQ(OutputVolume::get(), 0x66006600u);
         }},
        {"mute", [](MainWindow& w, WindowDriver&) { action(w, "actionMute")->trigger(); },
         [](MainWindow&, WindowDriver&) { EXPECT_EQ(OutputVolume::get(), 0u); }},
        {"window size", [](MainWindow& w, WindowDriver&) { w.resize(1000, 700); },
         [](MainWindow& w, WindowDriver&) { EXPECT_EQ(w.size(), QSize(1000, 700)); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The output level is global to the process and is read back by the volume and mute rows,
        // so it is reset before each run; otherwise one row's mute or level would carry into the
        // next and into the second window.
        OutputVolume::set(OutputVolume::fullVolume);
        // Each row gets its own TestServices, shared by both of that row's windows, so the second
        // window reads what the first one wrote.
        TestServices env;
        {
            MainWindow first(env.services());
            first.show();
            WindowDriver ui(first);
            row.set(first, ui);
            // The first window is closed and then destroyed at the end of this block, before the
            // second exists, so whatever it saves on close or destruction is stored before the
            // second one reads the settings.
            first.close();
        }
        OutputVolume::set(OutputVolume::fullVolume);
        MainWindow second(env.services());
        second.show();
        WindowDriver ui(second);
        row.check(second, ui);
        // Neither window may report an error box for the stored value.
        EXPECT_TRUE(env.boxes.errors.isEmpty()) << env.boxes.errors.join(u'\n').toStdString();
    }
}

// In an earlier layout everything lived in settings.ini. The assertions below require that only
// preferences (speed, transcript shown) stay there, and that window, transcript split, last
// article and audio addresses move to state.ini.
TEST(Settings, StateMovesOutOfAnEarlierVersionsSettingsOnce) {
    TestServices env;
    const AppFolders folders = env.folders();
    ASSERT_TRUE(folders.makeWritableFolders());
    const QString preferences = folders.config + QStringLiteral("settings.ini");
    const QString state = folders.state + QStringLiteral("state.ini");
    {
        // The scope ends this QSettings before AppSettings is built, so its values are written to
        // the file first.
        QSettings old(preferences, QSettings::IniFormat);
        old.setValue(QStringLiteral("practice/speed"), 3);
        old.setValue(QStringLiteral("transcript/shown"), QStringLiteral("false"));
        old.setValue(QStringLiteral("transcript/split"), QByteArray("split"));
        old.setValue(QStringLiteral("window/geometry"), QByteArray("geometry"));
        old.setValue(QStringLiteral("articles/last"), QStringLiteral("7|x"));
        old.setValue(QStringLiteral("audioAddresses/7"), QStringLiteral("https://host/a.mp3"));
    }
    const QString audio = folders.data + QStringLiteral("a.mp3");
    // A record of a file that is gone would be pruned at the next start.
    ASSERT_TRUE(QFile(audio).open(QIODevice::WriteOnly));
    {
        // AppSettings is given both folders and finds the old keys still in settings.ini; the
        // resume position stored here is read back by the second AppSettings at the end.
        AppSettings settings(folders.config, folders.state);
        settings.setResumePosition(audio, 4200);
        // The speed stored by the earlier layout, 3, is still returned after the move.
        EXPECT_EQ(settings.choice(QStringLiteral("speed"), 5, 2), 3);
        EXPECT_FALSE(settings.transcriptShown());
        EXPECT_EQ(settings.transcriptSplit(), QByteArray("split"));
        EXPECT_EQ(settings.windowGeometry(), QByteArray("geometry"));
        EXPECT_EQ(settings.lastArticle(), QStringLiteral("7|x"));
        EXPECT_EQ(settings.audioAddress(QStringLiteral("7")), QStringLiteral("https://host/a.mp3"));
    }
    // A fresh QSettings is built on each call, so the keys come from the file as AppSettings left
    // it.
    const auto keys = [](const QString& file) { return QSettings(file, QSettings::IniFormat).allKeys(); };
    // The exact list proves every moved key was also removed from settings.ini, not just copied.
    EXPECT_EQ(keys(preferences), QStringList({"practice/speed", "transcript/shown"}));
    EXPECT_TRUE(keys(state).contains(QStringLiteral("window/geometry")));
    EXPECT_FALSE(keys(state).contains(QStringLiteral("practice/speed")));

    // A preference set by hand later stays where it is: the move happens once.
    QSettings(preferences, QSettings::IniFormat)
        .setValue(QStringLiteral("window/geometry"), QByteArray("new"));
    // settings.ini now holds a new geometry, yet the state copy wins, which shows the move is not
    // repeated when a later start finds that key in settings.ini.
    AppSettings again(folders.config, folders.state);
    EXPECT_EQ(again.windowGeometry(), QByteArray("geometry"));
    EXPECT_EQ(again.resumePosition(audio), 4200);
}

// A file's record goes with the file, unless the learner's stars or scores are in it; records
// of earlier versions, which carry no path, are left alone.
TEST(Settings, RecordsOfDeletedFilesGoAtStartUnlessTheyHoldStarsOrScores) {
    TestServices env;
    const AppFolders folders = env.folders();
    ASSERT_TRUE(folders.makeWritableFolders());
    // Creates an empty file; a record counts as belonging to an existing file only while this file
    // is on disk.
    const auto audio = [&](const char* name) {
        const QString path = folders.data + QLatin1String(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return path;
    };
    const QString plain = audio("plain.mp3");
    const QString starred = audio("starred.mp3");
    const QString scored = audio("scored.mp3");
    const QString kept = audio("kept.mp3");
    const QString state = folders.state + QStringLiteral("state.ini");
    {
        AppSettings settings(folders.config, folders.state);
        // Every file gets a resume position and a stretch, so each has a record that carries its
        // path.
        for (const QString& path : {plain, starred, scored, kept}) {
            settings.setResumePosition(path, 1500);
            settings.setStretch(path, {100, 900});
        }
        settings.setAttachedTranscript(plain, folders.data + QStringLiteral("plain.vtt"));
        // The starred file gets a hard sentence (index 2, 4000–5200 ms), and the scored file below
        // gets a dictation score; these are what should keep a record after its file is deleted.
        settings.setHardSentence({starred, 2, 4000, 5200, QStringLiteral("A hard one.")}, true);
        settings.setDictationScore(scored, 0, {3, 4});
    }
    // An earlier version's record: no path beside it.
    QSettings(state, QSettings::IniFormat).setValue(QStringLiteral("files/0123456789abcdef/position"), 700);
    // Three files go; kept stays on disk as the control.
    for (const QString& path : {plain, starred, scored})
        ASSERT_TRUE(QFile::remove(path));

    {
        AppSettings settings(folders.config, folders.state);
        // The plain file's whole record is gone: position, stretch and attached transcript.
        EXPECT_EQ(settings.resumePosition(plain), 0);
        EXPECT_TRUE(settings.stretch(plain).isEmpty());
        EXPECT_TRUE(settings.attachedTranscript(plain).isEmpty());
        EXPECT_EQ(settings.hardSentences(starred), QSet<int>({2}));
        // A starred record is kept whole, resume position included, not only the star.
        EXPECT_EQ(settings.resumePosition(starred), 1500);
        EXPECT_EQ(settings.dictationScores(scored).value(0).right, 3);
        EXPECT_EQ(settings.resumePosition(kept), 1500);
        EXPECT_EQ(settings.stretch(kept).bMs, 900);
    }
    const QSettings after(state, QSettings::IniFormat);
    // A record without a path cannot be matched to a file, so it is left as it was.
    EXPECT_EQ(after.value(QStringLiteral("files/0123456789abcdef/position")).toInt(), 700);
    // Three path entries are left (starred, scored, kept); the plain file's was removed.
    EXPECT_EQ(after.allKeys().filter(QStringLiteral("/path")).size(), 3);

    // Once nothing is left to prune, a further start and an explicit sync must leave state.ini
    // byte for byte the same.
    const QByteArray before = fileBytes(state);
    AppSettings(folders.config, folders.state).sync();
    EXPECT_EQ(fileBytes(state), before);
}

TEST(Settings, AValueThatCannotBeReadIsItsDefault) {
    TestServices env;
    QDir().mkpath(env.folders().config);
    QFile file(env.folders().config + QStringLiteral("settings.ini"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Each value is unusable in its own way: speed is not a number, repeat is out of range, the
    // level is negative and the geometry bytes are garbage.
    file.write(
        "[practice]\nspeed=fast\nrepeat=99\n[volume]\nlevel=-5\n[window]\ngeometry=@ByteArray(garbage)\n");
    file.close();
    OutputVolume::set(OutputVolume::fullVolume);
    MainWindow window(env.services());
    window.show();
    WindowDriver ui(window);
    // The unreadable speed and repeat values fall back to the speed2 and repeat0 choices.
    EXPECT_TRUE(action(window, "speed2")->isChecked());
    EXPECT_TRUE(action(window, "repeat0")->isChecked());
    // The negative level falls back to the slider's maximum.
    EXPECT_EQ(ui.volume.value(), VolumeSlider::kMaximum);
    // The garbage geometry is ignored, and the window keeps its default layout size.
    EXPECT_EQ(window.centralWidget()->size(), QSize(794, 558));
    EXPECT_TRUE(env.boxes.errors.isEmpty()) << env.boxes.errors.join(u'\n').toStdString();
}

// Play to 3 s, close, open the same file again: the window offers to go on from there.
TEST(Resume, PlayGoesOnWhereTheLastRunLeftOffAndStopForgetsIt) {
    TestServices env;
    const QString audio = env.dataFile(QStringLiteral("resources/audios/tone.wav"));
    QDir().mkpath(QFileInfo(audio).absolutePath());
    // The file is written under the data folder at the path a download of tone.wav would use.
    writeToneWav(audio.toStdString(), kToneMs, 1);
    qint64 leftAt = 0;
    {
        MainWindow first(env.services());
        first.show();
        WindowDriver ui(first);
        ui.playback.offerAudio(QStringLiteral("http://127.0.0.1:9/tone.wav"), audio, env.cacheFile({}));
        // With no remembered position, the status shows the plain ready message.
        EXPECT_EQ(ui.status.text(), QStringLiteral("音频已经准备好，请点击播放按钮"));
        ui.click(ui.playButton);
        // Playing past 3100 ms makes the next run's status show 00:00:03, since the position is
        // given in whole seconds.
        ASSERT_TRUE(waitFor([&] { return ui.playback.player().positionMs() >= 3100; }));
        ui.click(ui.playButton); // pause
        // Read after the pause, so this is the position that was stored when the window closed.
        leftAt = ui.playback.player().positionMs();
        first.close();
    }
    MainWindow second(env.services());
    second.show();
    WindowDriver ui(second);
    ui.playback.offerAudio(QStringLiteral("http://127.0.0.1:9/tone.wav"), audio, env.cacheFile({}));
    // The second run offers the remembered place instead of the plain ready message.
    EXPECT_EQ(ui.status.text(), QStringLiteral("上次听到 00:00:03，点击播放继续"));
    ui.click(ui.playButton);
    ASSERT_TRUE(waitFor([&] { return ui.playback.player().isPlaying(); }));
    EXPECT_NEAR(double(ui.playback.player().positionMs()), double(leftAt), double(kSlackMs));

    // Stop followed by play must start from the beginning, so stop also drops the remembered
    // place.
    ui.click(ui.stopButton);
    ui.click(ui.playButton);
    ASSERT_TRUE(waitFor([&] { return ui.playback.player().isPlaying(); }));
    EXPECT_LT(ui.playback.player().positionMs(), kSlackMs) << "Stop goes back to the start";
}

TEST(Resume, FromTheStartForgetsThePlaceAndTheStretchComesBack) {
    TestServices env;
    const QString audio = env.dataFile(QStringLiteral("resources/audios/tone.wav"));
    QDir().mkpath(QFileInfo(audio).absolutePath());
    writeToneWav(audio.toStdString(), kToneMs, 1);
    {
        MainWindow first(env.services());
        first.show();
        WindowDriver ui(first);
        // Offered with no address and no cache file, as for audio that is only local.
        ui.playback.offerAudio(QString(), audio, QString());
        ui.click(ui.playButton);
        ASSERT_TRUE(waitFor([&] { return ui.playback.player().positionMs() >= 500; }));
        ui.click(ui.markAButton);
        ASSERT_TRUE(waitFor([&] { return ui.playback.player().positionMs() >= 1500; }));
        // A is marked at or after 500 ms and B at or after 1500 ms, making a looping stretch that
        // should be stored for this file.
        ui.click(ui.markBButton);
        ASSERT_TRUE(ui.playback.isLooping());
        first.close();
    }
    MainWindow second(env.services());
    second.show();
    WindowDriver ui(second);
    ui.playback.offerAudio(QString(), audio, QString());
    ui.click(ui.playButton);
    ASSERT_TRUE(waitFor([&] { return ui.playback.player().isPlaying(); }));
    EXPECT_TRUE(ui.playback.isLooping()) << "the stretch repeats again";
    // The stored stretch bounds come back within the slack of the marked times.
    EXPECT_NEAR(double(ui.timeline.selectionStart()), 500, double(kSlackMs));
    EXPECT_NEAR(double(ui.timeline.selectionEnd()), 1500, double(kSlackMs));
    // Restart goes back to the beginning at once, as the check right after it requires.
    action(second, "actionRestart")->trigger();
    EXPECT_LT(ui.playback.player().positionMs(), kSlackMs);
}

// A content server that can be switched off, and whose catalogue can change.
class SwitchableServer {
public:
    // Each connection is handed to serve. down is atomic and the catalogue is guarded by a mutex
    // because the handler may run off the test's thread.
    SwitchableServer()
        : m_server([this](ServerConnection& c) { serve(c); }) {}
    std::string base() const { return m_server.url(""); }
    std::atomic<bool> down{false};
    void setCatalogue(std::string text) {
        std::lock_guard lock(m_mutex);
        m_catalogue = std::move(text);
    }

private:
    void serve(ServerConnection& c) {
        // Answers requests on one connection until readRequest yields nothing, so a kept-alive
        // connection is served repeatedly.
        while (const auto head = c.readRequest()) {
            // While down, a request is answered by closing the connection, so the client sees a
            // failure like a server that is off.
            if (down) {
                c.close();
                return;
            }
            // The target is the text between the first and second spaces of the request line, e.g.
            // "GET /index.php HTTP/1.1" gives "/index.php".
            const std::size_t start = head->find(' ') + 1;
            const std::string target = head->substr(start, head->find(' ', start) - start);
            std::string body;
            if (target == "/index.php") {
                std::lock_guard lock(m_mutex);
                body = m_catalogue;
            } else if (target == "/res.php?artid=101") {
                // The audio address points back at this server, so a download of lesson 101 stays
                // on loopback.
                body = base() + "/audios/lesson101.wav";
            } else if (target.starts_with("/art.php")) {
                body = "<html><body>page</body></html>";
            }
            // Any other target gets 200 with an empty body; a failed send ends this connection's
            // handler.
            if (!c.send(LoopbackServer::response("HTTP/1.1 200 OK", body)))
                return;
        }
    }
    std::mutex m_mutex;
    // Six lines: two top branches, each with one sub-branch holding one article, Lesson 101 and
    // Lesson 201.
    std::string m_catalogue = "0|1|Daily\r\n1|1|x|Talk\r\n2|101|x|Lesson "
                              "101|\r\n0|2|News\r\n1|2|x|World\r\n2|201|x|Lesson 201|\r\n";
    LoopbackServer m_server;
};

// A run of the program that opens "Lesson 101" and ends: the catalogue and the article are
// what the next run remembers.
void runOnceOpeningLesson101(TestServices& env) {
    MainWindow first(env.services());
    first.show();
    WindowDriver ui(first);
    // The tree is enabled once a catalogue has been shown.
    ASSERT_TRUE(waitFor([&] { return ui.tree.isEnabled(); }));
    ui.tree.expandAll();
    ui.doubleClickArticle(QStringLiteral("Lesson 101"));
    ASSERT_TRUE(waitFor([&] { return !ui.articles.isOpening(); }));
    // Closing stores the catalogue and the opened article for the next run. Because ASSERT in a
    // void helper only returns from the helper, callers wrap it in ASSERT_NO_FATAL_FAILURE.
    first.close();
}

TEST(Offline, TheLastCatalogueShowsWithoutTheServerAndAFreshOneKeepsTheOpenBranches) {
    SwitchableServer server;
    TestServices env;
    env.serverBase = QString::fromStdString(server.base());
    const QString kept = env.dataFile(QStringLiteral("catalogue.txt"));
    // An article opened and its audio on disk, as after a download.
    ASSERT_NO_FATAL_FAILURE(runOnceOpeningLesson101(env));
    // The audio is written only after the first run, as if its download had finished.
    writeToneWav(env.dataFile(QStringLiteral("resources/audios/lesson101.wav")).toStdString(), 3000, 1);
    EXPECT_TRUE(fileBytes(kept).startsWith("0|1|Daily\r\n"));

    server.down = true;
    MainWindow second(env.services());
    second.show();
    WindowDriver ui(second);
    ASSERT_TRUE(waitFor([&] { return ui.tree.isEnabled(); })) << "the kept catalogue shows";
    // Six catalogue lines give six tree rows.
    EXPECT_EQ(ui.treeText().count(u'\n'), 6);
    // Either outcome is accepted, because reopening the last article can replace the offline
    // status before it is seen.
    EXPECT_TRUE(waitFor([&] {
        return ui.status.text() == QStringLiteral("离线：显示上次的课程目录") ||
               ui.playback.playState() == PlayState::Idle;
    }));
    // The last article opens again by itself, from its kept page, with its audio ready.
    ASSERT_TRUE(waitFor([&] { return !ui.articles.isOpening(); }));
    // Idle means the remembered article's audio was found on disk and is ready to play.
    EXPECT_EQ(ui.playback.playState(), PlayState::Idle) << ui.status.text().toStdString();
    EXPECT_EQ(ui.findItem(QStringLiteral("Lesson 101")).data(Qt::AccessibleDescriptionRole).toString(),
              QStringLiteral("音频已下载"));
    EXPECT_TRUE(ui.findItem(QStringLiteral("Lesson 101")).data(Qt::DecorationRole).canConvert<QIcon>());
    // Lesson 201 has no audio on disk, so it carries no downloaded mark.
    EXPECT_FALSE(ui.findItem(QStringLiteral("Lesson 201")).data(Qt::DecorationRole).isValid());

    // The server comes back with one more article: the tree is refreshed, the open branches
    // stay open, the chosen article stays chosen, and the new catalogue is the kept one.
    ui.tree.collapse(ui.findItem(QStringLiteral("News")));
    ui.tree.expand(ui.findItem(QStringLiteral("World")));
    const std::string fresh = "0|1|Daily\r\n1|1|x|Talk\r\n2|101|x|Lesson 101|\r\n2|102|x|Lesson 102|\r\n"
                              "0|2|News\r\n1|2|x|World\r\n2|201|x|Lesson 201|\r\n";
    server.setCatalogue(fresh);
    server.down = false;
    // The window retries the server on its own; the long wait gives it time to notice that the
    // server is back.
    ASSERT_TRUE(waitFor([&] { return ui.findItem(QStringLiteral("Lesson 102")).isValid(); }, 10000));
    EXPECT_TRUE(ui.tree.isExpanded(ui.findItem(QStringLiteral("Daily"))));
    EXPECT_TRUE(ui.tree.isExpanded(ui.findItem(QStringLiteral("Talk"))));
    EXPECT_FALSE(ui.tree.isExpanded(ui.findItem(QStringLiteral("News"))));
    EXPECT_TRUE(ui.tree.isExpanded(ui.findItem(QStringLiteral("World")))) << "open below a closed branch";
    EXPECT_EQ(ui.tree.currentIndex(), ui.findItem(QStringLiteral("Lesson 101")));
    // The kept catalogue is overwritten with the fresh one byte for byte.
    EXPECT_EQ(fileBytes(kept).toStdString(), fresh);
    // The kept copy lives only in the data folder, never in the cache folder.
    EXPECT_FALSE(QFile::exists(env.cacheFile(QStringLiteral("catalogue.txt"))));
    EXPECT_TRUE(env.boxes.errors.isEmpty()) << env.boxes.errors.join(u'\n').toStdString();
}

// A file named on the command line is opened before the kept catalogue has been read; the last
// run's article, which comes back with the catalogue, must not take its place.
TEST(Offline, AFileOpenedAtStartStaysWhenTheKeptCatalogueComes) {
    SwitchableServer server;
    TestServices env;
    env.serverBase = QString::fromStdString(server.base());
    ASSERT_NO_FATAL_FAILURE(runOnceOpeningLesson101(env));
    server.down = true;
    QTemporaryDir elsewhere;
    const QString file = elsewhere.filePath(QStringLiteral("mine.wav"));
    writeToneWav(file.toStdString(), kToneMs, 1);
    MainWindow second(env.services());
    second.show();
    WindowDriver ui(second);
    // Opened right after construction, before the kept catalogue has been read.
    second.openLocalAudio(file);
    ASSERT_TRUE(waitFor([&] { return ui.tree.isEnabled(); })) << "the kept catalogue shows";
    // The last run's article is not reopened, so the command-line file stays loaded.
    EXPECT_FALSE(ui.articles.isOpening());
    EXPECT_EQ(ui.playback.audioPath(), file);
}

TEST(DownloadedAudio, TheArticleMenuDeletesItAfterAskingAndOpensItsFolder) {
    SwitchableServer server;
    TestServices env;
    env.serverBase = QString::fromStdString(server.base());
    MainWindow window(env.services());
    window.show();
    WindowDriver ui(window);
    ASSERT_TRUE(ui.waitForCatalogue());
    ui.doubleClickArticle(QStringLiteral("Lesson 101"));
    ASSERT_TRUE(waitFor([&] { return !ui.articles.isOpening(); }));
    const QString audio = env.dataFile(QStringLiteral("resources/audios/lesson101.wav"));
    writeToneWav(audio.toStdString(), 3000, 1);

    // Opens the article menu by emitting the tree's context-menu signal at the item's centre,
    // finds the menu by object name, triggers the named action and closes the menu.
    const auto menuAction = [&](const char* name) {
        const QModelIndex item = ui.findItem(QStringLiteral("Lesson 101"));
        emit ui.tree.customContextMenuRequested(ui.tree.visualRect(item).center());
        QMenu* menu = window.findChild<QMenu*>(QStringLiteral("articleMenu"));
        EXPECT_NE(menu, nullptr);
        QAction* a = menu ? menu->findChild<QAction*>(QLatin1String(name)) : nullptr;
        EXPECT_TRUE(a && a->isEnabled()) << name;
        if (a)
            a->trigger();
        if (menu)
            menu->close();
    };
    menuAction("actionOpenAudioFolder");
    // Exactly one URL is opened, the folder holding the audio, not the file itself.
    ASSERT_EQ(env.launcher.openedUrls.size(), 1u);
    EXPECT_EQ(env.launcher.openedUrls.front(), QUrl::fromLocalFile(QFileInfo(audio).absolutePath()));

    env.boxes.confirmAnswer = false;
    menuAction("actionDeleteAudio");
    EXPECT_TRUE(QFile::exists(audio)) << "nothing without a yes";
    env.boxes.confirmAnswer = true;
    menuAction("actionDeleteAudio");
    // Each delete asks once, so the refused and the accepted attempt make two questions.
    EXPECT_EQ(env.boxes.questions.size(), 2);
    EXPECT_FALSE(QFile::exists(audio));
    EXPECT_FALSE(ui.findItem(QStringLiteral("Lesson 101")).data(Qt::DecorationRole).isValid());
    // Once its audio is deleted, the article goes back to needing a download.
    EXPECT_EQ(ui.playback.playState(), PlayState::NeedDownload) << "the article offers the download again";
}

TEST(LocalAudio, AFileOfTheLearnersOwnPlaysWithEveryPracticeFeature) {
    TestServices env;
    QTemporaryDir elsewhere;
    const QString file = elsewhere.filePath(QStringLiteral("my recording.wav"));
    writeToneWav(file.toStdString(), kToneMs, 2);
    MainWindow window(env.services());
    window.show();
    WindowDriver ui(window);
    window.openLocalAudio(file);
    EXPECT_EQ(ui.playback.playState(), PlayState::Idle);
    EXPECT_TRUE(ui.playButton.isEnabled());
    // The speed is chosen before play, and the rate check at the end shows it held through the
    // stretch.
    action(window, "speed3")->trigger();
    ui.click(ui.playButton);
    ASSERT_TRUE(waitFor([&] { return ui.playback.player().positionMs() >= 500; }));
    // The sentence list in the page's place is headed by the file's name and length.
    auto& caption = *window.findChild<QLabel*>(QStringLiteral("transcriptCaption"));
    EXPECT_TRUE(waitFor([&] {
        return caption.text() == QStringLiteral("my recording.wav\n本地音频  时长 00:00:10");
    })) << caption.text().toStdString();
    ui.click(ui.markAButton);
    ASSERT_TRUE(waitFor([&] { return ui.playback.player().positionMs() >= 1300; }));
    // The spy is attached before B is marked, so the first jump back cannot be missed.
    QSignalSpy jumps(&ui.playback.repeat(), &ABRepeat::jumpedBack);
    ui.click(ui.markBButton);
    // A is near 500 ms and B near 1300 ms, so at rate 1.25 the player reaches B and jumps back
    // well within 5 s.
    EXPECT_TRUE(waitFor([&] { return jumps.count() >= 1; }, 5000));
    EXPECT_DOUBLE_EQ(ui.playback.player().rate(), 1.25);
    EXPECT_TRUE(env.boxes.errors.isEmpty()) << env.boxes.errors.join(u'\n').toStdString();
}

TEST(Keys, MMutesAndUnmutes) {
    OutputVolume::set(OutputVolume::fullVolume);
    TestServices env;
    MainWindow window(env.services());
    window.show();
    // The window is made active so that a key sent to the tree reaches the window's shortcut.
    QApplication::setActiveWindow(&window);
    WindowDriver ui(window);
    ui.volume.setValue(100);
    // M goes to the tree widget, so muting must work while the tree has focus.
    ui.tree.setFocus();
    QTest::keyClick(&ui.tree, Qt::Key_M);
    EXPECT_EQ(OutputVolume::get(), 0u);
    QTest::keyClick(&ui.tree, Qt::Key_M);
    // A second M restores the level set at 100 before muting.
    EXPECT_EQ(OutputVolume::get(), 0x66006600u);
}

} // namespace
