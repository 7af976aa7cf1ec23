// The window while a request is on its way: nothing the learner does in the meantime breaks
// it, and the window's thread never waits for the network.
#include "UiTestSupport.h"

#include "tests/support/LoopbackServer.h"
#include "ui/ArticleController.h"
#include "ui/DownloadController.h"
#include "ui/MainWindow.h"
#include "ui/PlaybackController.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

#include <thread>

using namespace kb;
using namespace kb::test;
using namespace std::chrono_literals;

namespace {

constexpr std::size_t kAudioBytes = 300 * 1024;

// A content server whose article page takes a while, and whose audio trickles in.
class SlowServer {
public:
    SlowServer()
        : m_server([this](ServerConnection& c) { serve(c); }) {}
    std::string base() const { return m_server.url(""); }
    // Public so a test could change it; it is declared before m_server, so it is set before the
    // server can call serve and outlives the server, which is destroyed first.
    std::chrono::milliseconds pageDelay{1500};

private:
    void serve(ServerConnection& c) {
        // One connection is served request after request until readRequest gives nothing or a send
        // fails.
        while (const auto head = c.readRequest()) {
            const std::size_t start = head->find(' ') + 1;
            // The target lies between the first two spaces of the request line: in "GET /a
            // HTTP/1.1" start is 4, the next space is at 6, and the target is "/a".
            const std::string target = head->substr(start, head->find(' ', start) - start);
            const auto ok = [&](std::string_view body) {
                return c.send(LoopbackServer::response("HTTP/1.1 200 OK", body));
            };
            bool sent = true;
            if (target == "/index.php") {
                // The catalogue names Lesson 101 and Lesson 102, the titles the tests
                // double-click.
                sent = ok("0|1|Daily\r\n1|1|x|Talk\r\n2|101|x|Lesson 101|\r\n2|102|x|Lesson 102|\r\n");
            } else if (target == "/updatehtml.php") {
                sent = ok("");
            } else if (target.starts_with("/art.php")) {
                // Only this connection's reply waits; the thread sleeps for the whole delay before
                // answering.
                std::this_thread::sleep_for(pageDelay);
                sent = ok("<html><body>page</body></html>");
            } else if (target.starts_with("/res.php?artid=")) {
                // "/res.php?artid=" is 15 characters, so "/res.php?artid=101" gives "101" and the
                // reply is this server's "/audios/101.mp3", the ending the tests check.
                sent = ok(base() + "/audios/" + target.substr(15) + ".mp3");
            } else if (target.starts_with("/audios/") && target.ends_with(".mp3")) {
                // The headers go out at once with the full length, and then the body trickles in.
                sent = c.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kAudioBytes) +
                              "\r\n\r\n") &&
                       c.sendSlowly(std::string(kAudioBytes, 'a'), 8 * 1024, 50ms);
            } else {
                sent = c.send(LoopbackServer::response("HTTP/1.1 404 Not Found", ""));
            }
            if (!sent)
                return;
        }
    }

    LoopbackServer m_server;
};

class Responsiveness : public ::testing::Test {
protected:
    // Declared before env and the window, so SetUp can read its base and the window is destroyed
    // before the server stops.
    SlowServer server;
    TestServices env;
    std::unique_ptr<MainWindow> window;
    // The driver is destroyed before the window it drives, because members are destroyed in
    // reverse order.
    std::unique_ptr<WindowDriver> ui;

    void SetUp() override {
        env.serverBase = QString::fromStdString(server.base());
        window = std::make_unique<MainWindow>(env.services());
        window->show();
        ui = std::make_unique<WindowDriver>(*window);
        // Every test starts with the catalogue already loaded from the server.
        ASSERT_TRUE(ui->waitForCatalogue());
    }
};

// What the learner does while an article's page is still on its way, and where that leaves
// the window once the article has opened.
TEST_F(Responsiveness, ClicksWhileAnArticleOpensChangeNothing) {
    const struct { const char* action; } rows[] = {{"another article"}, {"play"}, {"stop"}, {"A"}, {"B"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.action);
        // Removing the page each row keeps it from being found in the data folder, so the open has
        // to wait out the server's 1.5 s page.
        QFile::remove(env.dataFile(QStringLiteral("resources/pages/101.html")));
        ui->doubleClickArticle(QStringLiteral("Lesson 101"));
        ASSERT_TRUE(ui->articles.isOpening());
        const std::string action = row.action;
        if (action == "another article")
            ui->doubleClickArticle(QStringLiteral("Lesson 102"));
        else if (action == "play")
            ui->click(ui->playButton);
        else if (action == "stop")
            ui->click(ui->stopButton);
        else if (action == "A")
            ui->click(ui->markAButton);
        else
            ui->click(ui->markBButton);
        // Ten seconds leaves ample room beyond the 1.5 s page delay.
        ASSERT_TRUE(waitFor([&] { return !ui->articles.isOpening(); }, 10000));
        EXPECT_EQ(ui->playback.playState(), PlayState::NeedDownload);
        // A second double-click on Lesson 102 during the open must not replace the first article's
        // audio.
        EXPECT_TRUE(ui->playback.audioUrl().endsWith(QStringLiteral("/101.mp3")))
            << "the second choice was ignored: " << ui->playback.audioUrl().toStdString();
        EXPECT_EQ(ui->status.text(), QStringLiteral("请点击下面的按钮下载音频"));
        EXPECT_FALSE(ui->downloads.isRunning());
        EXPECT_TRUE(env.boxes.errors.isEmpty()) << env.boxes.errors.join(u'\n').toStdString();
    }
}

// The same while the audio downloads: the catalogue waits, the transport is off, and Play
// is the cancel button.
TEST_F(Responsiveness, ClicksWhileTheAudioDownloadsChangeOnlyWhatTheyShould) {
    const struct {
        const char* action;
        PlayState end;
        const char* text;
    } rows[] = {
        {"tree", PlayState::Downloading, "取消下载"},  {"stop", PlayState::Downloading, "取消下载"},
        {"A", PlayState::Downloading, "取消下载"},     {"B", PlayState::Downloading, "取消下载"},
        {"play", PlayState::NeedDownload, "重新下载"},
    };
    // One article is opened once, and every row downloads its audio again.
    ui->doubleClickArticle(QStringLiteral("Lesson 101"));
    ASSERT_TRUE(waitFor([&] { return !ui->articles.isOpening(); }, 10000));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.action);
        // Each row waits for the previous row's cancelled download to end before starting another.
        ASSERT_TRUE(waitFor([&] { return !ui->downloads.isRunning(); }, 10000));
        ui->click(ui->playButton);
        ASSERT_TRUE(ui->downloads.isRunning());
        EXPECT_FALSE(ui->tree.isEnabled()) << "the catalogue waits for the download";
        const std::string action = row.action;
        if (action == "tree")
            ui->doubleClickArticle(QStringLiteral("Lesson 102"));
        else if (action == "stop")
            ui->click(ui->stopButton);
        else if (action == "A")
            ui->click(ui->markAButton);
        else if (action == "B")
            ui->click(ui->markBButton);
        else
            ui->click(ui->playButton);
        // Checked right after the click, with no wait, so only the click's immediate effect is
        // seen.
        EXPECT_EQ(ui->playback.playState(), row.end);
        EXPECT_EQ(ui->playButton.text(), QString::fromUtf8(row.text));
        EXPECT_FALSE(ui->articles.isOpening());
        // The "play" row has already cancelled; the other rows still have a running download, and
        // Play cancels it.
        if (row.end == PlayState::Downloading)
            ui->click(ui->playButton); // cancel, for the next row
        ASSERT_TRUE(waitFor([&] { return !ui->downloads.isRunning(); }, 10000));
        EXPECT_TRUE(ui->tree.isEnabled());
        EXPECT_TRUE(ui->playback.audioUrl().endsWith(QStringLiteral("/101.mp3")));
        EXPECT_TRUE(env.boxes.errors.isEmpty()) << env.boxes.errors.join(u'\n').toStdString();
    }
}

TEST_F(Responsiveness, ClosingWhileRequestsRunIsPromptAndQuiet) {
    for (const char* during : {"opening", "download"}) {
        SCOPED_TRACE(during);
        if (std::string(during) == "download") {
            ui->doubleClickArticle(QStringLiteral("Lesson 101"));
            ASSERT_TRUE(waitFor([&] { return !ui->articles.isOpening(); }, 10000));
            ui->click(ui->playButton);
            ASSERT_TRUE(ui->downloads.isRunning());
        } else {
            QFile::remove(env.dataFile(QStringLiteral("resources/pages/101.html")));
            ui->doubleClickArticle(QStringLiteral("Lesson 101"));
            ASSERT_TRUE(ui->articles.isOpening());
        }
        QElapsedTimer timer;
        timer.start();
        window->close();
        ui.reset();
        window.reset();
        // The page takes 1.5 s and the download about 1.9 s, so a close under 1 s shows the window
        // did not wait for either.
        EXPECT_LT(timer.elapsed(), 1000);
        // Lets any late signal or error box arrive before the check.
        spin(100);
        EXPECT_TRUE(env.boxes.errors.isEmpty()) << env.boxes.errors.join(u'\n').toStdString();
        // Rebuilds the window on the same server and services for the next pass, and on the last
        // pass for the fixture's teardown.
        SetUp();
    }
}

// A timer of the window's thread keeps its pace while a slow page and a trickling download
// are on their way: no request runs on that thread. (A request on it would stall the timer
// for the whole 1.5 s the page takes.)
TEST_F(Responsiveness, TheWindowsThreadNeverWaitsForTheNetwork) {
    QElapsedTimer clock;
    qint64 worstGapMs = 0;
    QTimer pace;
    pace.setTimerType(Qt::PreciseTimer);
    // Each timeout records the time since the previous one, so worstGapMs holds the longest gap
    // between ticks.
    QObject::connect(&pace, &QTimer::timeout, [&] { worstGapMs = std::max(worstGapMs, clock.restart()); });
    clock.start();
    // Ticks every 5 ms; any stall of the window's thread shows up as a larger gap.
    pace.start(5);
    ui->doubleClickArticle(QStringLiteral("Lesson 101"));
    ASSERT_TRUE(waitFor([&] { return !ui->articles.isOpening(); }, 10000));
    ui->click(ui->playButton);
    // Fifteen seconds covers the roughly 1.9 s trickle with room to spare.
    ASSERT_TRUE(waitFor([&] { return !ui->downloads.isRunning(); }, 15000));
    pace.stop();
    EXPECT_EQ(ui->status.text(), QStringLiteral("下载完成"));
    // 250 ms is far below the 1.5 s the page delay would cause on the window's thread.
    EXPECT_LT(worstGapMs, 250) << "the window's thread was held up";
}

} // namespace
