/*
 * Runs the program against a loopback server that serves a tiny course correctly except on one
 * chosen target, where it misbehaves in one of several ways. The tests check that downloads, page
 * fetches and the background catalogue and refresh threads give up or are cut off without blocking
 * the event loop, leaving a file under the cache name, or delaying close. FaultServer picks its
 * behaviour per request from the target, and FaultTest::start builds the window with a 1.5 s read
 * time-out. Faults that end on their own and faults that hang until the window closes form two
 * lists, each instantiated as its own suite.
 */
#include "UiTestSupport.h"

#include "content/CatalogueLoader.h"
#include "tests/support/LoopbackServer.h"
#include "ui/ArticleController.h"
#include "ui/DownloadController.h"
#include "ui/MainWindow.h"
#include "ui/PlaybackController.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QToolButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <mutex>

using namespace kb;
using namespace kb::test;
using namespace std::chrono_literals;

namespace {

// The ways a server can let the program down. Hanging ones never end a transfer by themselves.
enum class Fault {
    StallMidBody,
    CloseInHeader,
    WrongLength,
    Garbage,
    LongHeader,
    EndlessChunks,
    Redirect,
    Drip
};

// hangs selects the expected outcome: one error box, or a prompt stop when the window closes.
struct FaultCase {
    const char* name;
    Fault fault;
    bool hangs;
};

// These end without the window closing; StallMidBody belongs here because the 1.5 s read time-out
// ends it.
const FaultCase kEndingFaults[] = {
    {"stalls mid-body", Fault::StallMidBody, false}, // ends by the read time-out
    {"closes in the header", Fault::CloseInHeader, false},
    {"announces more than it sends", Fault::WrongLength, false},
    {"garbage instead of a status line", Fault::Garbage, false},
    {"an over-long header line", Fault::LongHeader, false},
    {"a redirect to itself", Fault::Redirect, false},
};
// Data keeps arriving faster than the read time-out: a chunk every 10 ms, or a byte every second
// against 1.5 s.
const FaultCase kHangingFaults[] = {
    {"an endless chunked body", Fault::EndlessChunks, true},
    {"drips a byte a second", Fault::Drip, true},
};

// Each non-alphanumeric character becomes '_', so "stalls mid-body" names the test
// stalls_mid_body.
std::string testName(const ::testing::TestParamInfo<FaultCase>& info) {
    std::string out;
    for (const char c : std::string(info.param.name))
        out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return out;
}

// A content server that serves a small course but misbehaves on one target.
class FaultServer {
public:
    // server_ is initialised last, so its handler never runs before fault_ and faultyTarget_ are
    // set.
    FaultServer(Fault fault, std::string faultyTarget)
        : fault_(fault)
        , faultyTarget_(std::move(faultyTarget))
        , server_([this](ServerConnection& c) { serve(c); }) {}
    std::string base() const { return server_.url(""); }
    int hits(const std::string& target) const {
        int n = 0;
        for (const std::string& head : server_.requests())
            n += head.rfind("GET " + target + " ", 0) == 0;
        return n;
    }

private:
    void serve(ServerConnection& c) {
        // Serves several requests on one connection until readRequest yields none.
        while (const auto head = c.readRequest(30s)) {
            // The target lies between the first two spaces, e.g. "GET /index.php HTTP/1.1" gives
            // /index.php.
            const std::size_t start = head->find(' ') + 1;
            const std::string target = head->substr(start, head->find(' ', start) - start);
            if (target == faultyTarget_) {
                // After misbehaving the connection is closed unless the fault keeps it serving.
                if (misbehave(c, target))
                    continue;
                c.close();
                return;
            }
            std::string body;
            // One category, one sub-category and one article with id 101 titled Lesson; the
            // refresh list and the audio link point back at this server.
            if (target == "/index.php")
                body = "0|1|Daily\r\n1|1|x|Talk\r\n2|101|x|Lesson|\r\n";
            else if (target == "/updatehtml.php")
                body = "news.html|" + base() + "/files/news.html\r\n";
            else if (target == "/res.php?artid=101")
                body = base() + "/audios/a.mp3";
            else
                body = "<html>ok</html>";
            // A failed send means the client has gone.
            if (!c.send(LoopbackServer::response("HTTP/1.1 200 OK", body)))
                return;
        }
    }
    // Returns whether the connection goes on serving.
    bool misbehave(ServerConnection& c, const std::string& target) {
        // Announces 100000 bytes, so the body that follows is always short.
        const std::string big = "Content-Length: 100000\r\n\r\n";
        switch (fault_) {
        case Fault::StallMidBody:
            c.send("HTTP/1.1 200 OK\r\n" + big + std::string(3000, 'x'));
            // Keeps the connection open after the partial body, so only the client's read time-out
            // ends the transfer.
            c.waitForPeerClose(30s);
            break;
        case Fault::CloseInHeader:
            // The header is cut off mid-name and the connection then closes.
            c.send("HTTP/1.1 200 OK\r\nContent-Le");
            break;
        case Fault::WrongLength:
            // Sends 5000 of the announced 100000 bytes and closes.
            c.send("HTTP/1.1 200 OK\r\n" + big + std::string(5000, 'x'));
            break;
        case Fault::Garbage:
            c.send("SPAM SPAM SPAM\r\n\r\n");
            break;
        case Fault::LongHeader:
            c.send("HTTP/1.1 200 OK\r\nX-Long: " + std::string(20000, 'a') + "\r\n\r\n");
            break;
        case Fault::EndlessChunks:
            if (!c.send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"))
                break;
            // Up to 3000 chunks of 0x400 = 1024 bytes (size line "400" in hex) every 10 ms, about
            // 30 s and 3 MB, stopping once a send fails after the client drops.
            for (int i = 0; i < 3000 && c.send("400\r\n" + std::string(0x400, 'x') + "\r\n"); ++i)
                std::this_thread::sleep_for(10ms);
            break;
        case Fault::Redirect:
            // Keeps serving, so each followed redirect meets the same redirect again.
            return c.send("HTTP/1.1 302 Found\r\nLocation: " + base() + target +
                          "\r\nContent-Length: 0\r\n\r\n");
        case Fault::Drip:
            if (!c.send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n"))
                break;
            // 100 bytes at one per second take about 100 s, every gap under the 1.5 s read
            // time-out.
            for (int i = 0; i < 100 && c.send("x"); ++i)
                std::this_thread::sleep_for(1s);
            break;
        }
        // Every fault except the redirect ends the connection.
        return false;
    }

    Fault fault_;
    std::string faultyTarget_;
    LoopbackServer server_; // last: its threads use the members above
};

// Measures how long the event loop went without running a timer.
class StallWatch {
public:
    // Fires every 20 ms and records the time since the previous firing, so worstMs is the longest
    // gap: a 600 ms block of the event loop shows as about 600.
    StallWatch() {
        QObject::connect(&timer_, &QTimer::timeout,
                         [this] { worstMs_ = std::max(worstMs_, clock_.restart()); });
        clock_.start();
        timer_.start(20);
    }
    qint64 worstMs() const { return worstMs_; }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 worstMs_ = 0;
};

class FaultTest : public ::testing::TestWithParam<FaultCase> {
protected:
    TestServices env;
    std::unique_ptr<FaultServer> server;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<WindowDriver> ui;

    void start(const std::string& faultyTarget) {
        server = std::make_unique<FaultServer>(GetParam().fault, faultyTarget);
        env.serverBase = QString::fromStdString(server->base());
        AppServices services = env.services();
        // Lets StallMidBody fail in about 1.5 s, well inside the 10 s waits.
        services.readTimeout = 1500ms;
        window = std::make_unique<MainWindow>(services);
        window->show();
        ui = std::make_unique<WindowDriver>(*window);
    }
    // Opens the lesson and waits until it got as far as it could, or the window closed.
    void openLesson() {
        ASSERT_TRUE(ui->waitForCatalogue());
        ui->doubleClickArticle(QStringLiteral("Lesson"));
        // A hanging fetch ends only when the window closes, so the wait also stops on close.
        ASSERT_TRUE(waitFor([&] { return !ui->articles.isOpening() || !window->isVisible(); }, 10000));
    }
    // Closes the window while a transfer runs that does not end, and notes when.
    void closeDuringTransfer(QElapsedTimer& closedAt) {
        // Fires 1.5 s later, mid-transfer; closedAt is captured by reference and must outlive the
        // timer and the waits that follow.
        QTimer::singleShot(1500, [&] {
            closedAt.start();
            window->close();
        });
    }
};

TEST_P(FaultTest, DownloadFailsCleanlyAndTheWindowStaysAlive) {
    start("/audios/a.mp3");
    openLesson();
    ASSERT_EQ(ui->playback.playState(), PlayState::NeedDownload);
    const QString cached = env.dataFile(QStringLiteral("resources/audios/a.mp3"));
    // Started just before the click, so only gaps during the transfer are measured.
    StallWatch watch;
    QElapsedTimer closedAt;
    if (GetParam().hangs)
        closeDuringTransfer(closedAt);
    ui->click(ui->playButton);
    ASSERT_TRUE(waitFor([&] { return !ui->downloads.isRunning(); }, 10000));
    // A 1.5 s read time-out waited out on the GUI thread would show here.
    EXPECT_LT(watch.worstMs(), 500) << "the window kept handling events";
    EXPECT_FALSE(QFile::exists(cached)) << "nothing under the cache name";
    EXPECT_EQ(ui->playButton.text(), QStringLiteral("重新下载"));
    EXPECT_TRUE(ui->tree.isEnabled());
    if (GetParam().hangs) {
        // A transfer ended by closing gets no error box.
        EXPECT_LT(closedAt.elapsed(), 1000) << "closing cuts the transfer off";
        EXPECT_TRUE(env.boxes.errors.isEmpty());
    } else {
        // An ending fault produces exactly one non-empty error box.
        ASSERT_EQ(env.boxes.errors.size(), 1);
        EXPECT_FALSE(env.boxes.errors.first().isEmpty());
    }
}

// Page fetches: one that fails ends quietly, one that never ends is cut off by closing.
class PageFault : public FaultTest {};
// Separate fixtures let page tests take only the ending list or only the hanging list.
class PageHang : public FaultTest {};

TEST_P(PageFault, PageFetchGivesUpWithoutAFile) {
    // Only the article page misbehaves; the catalogue is served normally.
    start("/art.php?artid=101");
    openLesson();
    EXPECT_FALSE(QFile::exists(env.dataFile(QStringLiteral("resources/pages/101.html"))));
    EXPECT_TRUE(ui->status.text().startsWith(QStringLiteral("无法打开这篇文章：")))
        << ui->status.text().toStdString();
    EXPECT_FALSE(ui->playButton.isEnabled());
    EXPECT_TRUE(ui->tree.isEnabled());
    EXPECT_TRUE(env.boxes.errors.isEmpty()) << "the status says it, no box";
}

TEST_P(PageHang, ClosingDuringAPageFetchIsPrompt) {
    start("/art.php?artid=101");
    QElapsedTimer closedAt;
    // Scheduled before openLesson, whose wait then returns when the window hides.
    closeDuringTransfer(closedAt);
    openLesson();
    EXPECT_LT(closedAt.elapsed(), 1000);
    EXPECT_FALSE(QFile::exists(env.dataFile(QStringLiteral("resources/pages/101.html"))));
}

TEST_P(FaultTest, BackgroundThreadsRetryAndStopAtClose) {
    // Both lists misbehave: the loader and the refresh thread back off and try again; closing
    // the window stops them however the server behaves.
    server = std::make_unique<FaultServer>(GetParam().fault, "/index.php");
    // Kept alive for the whole test, misbehaving on the refresh list.
    FaultServer refresh(GetParam().fault, "/updatehtml.php");
    env.serverBase = QString::fromStdString(server->base());
    // A short retry base fits several attempts into the 5 s wait.
    env.retryBase = 50ms;
    window = std::make_unique<MainWindow>(env.services());
    ui = std::make_unique<WindowDriver>(*window);
    // StallMidBody is left out because each of its attempts stalls until a read time-out; it and
    // the hanging faults only run 1.5 s.
    if (!GetParam().hangs && GetParam().fault != Fault::StallMidBody)
        EXPECT_TRUE(waitFor([&] { return server->hits("/index.php") >= 3; }, 5000))
            << "the loader tries again";
    else
        spin(1500);
    EXPECT_FALSE(ui->tree.isEnabled());
    // A failed load leaves no cached catalogue file.
    EXPECT_FALSE(QFile::exists(env.cacheFile(QLatin1String(CatalogueLoader::kCatalogueFile))));
    QElapsedTimer timer;
    timer.start();
    // Closing and destroying are both timed, since stopping the background threads may happen in
    // either; ui goes first because it refers to the window.
    window->close();
    ui.reset();
    window.reset();
    EXPECT_LT(timer.elapsed(), 1000);
}

// Both Ending suites share a prefix; gtest tells them apart by fixture name.
INSTANTIATE_TEST_SUITE_P(Ending, FaultTest, ::testing::ValuesIn(kEndingFaults), testName);
INSTANTIATE_TEST_SUITE_P(Hanging, FaultTest, ::testing::ValuesIn(kHangingFaults), testName);
INSTANTIATE_TEST_SUITE_P(Ending, PageFault, ::testing::ValuesIn(kEndingFaults), testName);
INSTANTIATE_TEST_SUITE_P(Hanging, PageHang, ::testing::ValuesIn(kHangingFaults), testName);

} // namespace
