/*
 * Tests how the main window gets, parses and shows the course catalogue: from a cache file the
 * test writes, or from a loopback HTTP server answering /index.php, with retries, an update check
 * from the version record, a node cap and a prompt close. CatalogueTest writes the list to the
 * loader's cache file, then catalogueArrived asks the controller to show it and waits for
 * catalogueShown; the tree is compared as the text WindowDriver::treeText prints. Server tests set
 * serverBase and retryBase on TestServices before building the window, since loading starts as the
 * window is made. LateServer brings a server up on a port the window has already failed to reach.
 */
#include "UiTestSupport.h"

#include "common/Product.h"
#include "content/CatalogueLoader.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/ServerConnection.h"
#include "ui/BrowserPane.h"
#include "ui/CatalogueController.h"
#include "ui/MainWindow.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTreeView>

#include <gtest/gtest.h>

#include <thread>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace kb;
using namespace kb::test;

namespace {

// Dereferenced without a null check, so the window must have made the controller.
CatalogueController& controllerOf(MainWindow& window) {
    return *window.findChild<CatalogueController*>(QStringLiteral("catalogueController"));
}

// What the loader does once the catalogue file is in place; true once the tree shows it.
bool catalogueArrived(MainWindow& window) {
    // The spy exists before showCatalogue runs, so an emission during the call is still caught;
    // the wait gives up after 10 s.
    QSignalSpy shown(&controllerOf(window), &CatalogueController::catalogueShown);
    controllerOf(window).showCatalogue();
    return shown.wait(10000);
}

// A port on 127.0.0.1 where nothing listens: taken, then given back.
std::uint16_t closedPort() {
    // listenOnLoopback fills port with the one it bound; closing the returned socket leaves that
    // port with no listener.
    std::uint16_t port = 0;
    ::close(listenOnLoopback(port));
    return port;
}

// A course server that comes up at a given port, later than the window: the catalogue at
// /index.php, nothing anywhere else, one connection at a time.
class LateServer {
public:
    // SO_REUSEADDR keeps bind from being refused because of the port's recent use; m_listening is
    // true only if both bind and listen succeeded, and the thread starts either way.
    LateServer(std::uint16_t port, std::string catalogue) {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        m_listening = ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                      ::listen(m_fd, 8) == 0;
        // poll waits at most 50 ms each round, so a stop request is noticed within about that
        // long; the catalogue is moved into the thread.
        m_thread = std::jthread([this, catalogue = std::move(catalogue)](std::stop_token stop) {
            while (!stop.stop_requested()) {
                pollfd waiting{m_fd, POLLIN, 0};
                if (::poll(&waiting, 1, 50) <= 0)
                    continue;
                // Each connection is answered and closed before the next is accepted, so only one
                // is served at a time.
                const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd < 0)
                    continue;
                {
                    // The connection lives in its own scope so it is destroyed before the
                    // descriptor is closed.
                    ServerConnection connection(fd, nullptr, 0, [](const std::string&) {});
                    // A request head that does not arrive within 2 s gets no reply; only GET
                    // /index.php gets the catalogue, anything else a 404 with an empty body, and
                    // every reply asks to close the connection.
                    if (const auto head = connection.readRequest(std::chrono::seconds(2))) {
                        const bool list = head->starts_with("GET /index.php");
                        connection.send(
                            LoopbackServer::response(list ? "HTTP/1.1 200 OK" : "HTTP/1.1 404 Not Found",
                                                     list ? catalogue : "", {"Connection: close"}));
                    }
                }
                ::close(fd);
            }
        });
    }
    // Stopping and joining before closing m_fd keeps the thread from polling a closed descriptor.
    ~LateServer() {
        m_thread.request_stop();
        m_thread.join();
        ::close(m_fd);
    }
    bool listening() const { return m_listening; }

private:
    int m_fd = -1;
    bool m_listening = false;
    std::jthread m_thread;
};

// The window is shown without waiting, so the loader may already be working when a test writes its
// list.
class CatalogueTest : public ::testing::Test {
protected:
    TestServices env;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<WindowDriver> ui;
    QString listFile;

    void SetUp() override {
        window = std::make_unique<MainWindow>(env.services());
        window->show();
        ui = std::make_unique<WindowDriver>(*window);
        listFile = env.cacheFile(QLatin1String(CatalogueLoader::kCatalogueFile));
    }
    // Replaces the whole file; it closes when f goes out of scope, before catalogueArrived asks
    // for it. A failed open ends only this helper, not the test.
    void writeList(const QByteArray& bytes) {
        QFile f(listFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
};

// Kind 0 is a category shown as [0], kind 1 a sub-category shown as [1], kind 2 an article shown
// as [id|last field]; children indent two spaces. Per the rows: a version record adds no node,
// orphans go to the top level, an article joins the last sub-category even after a new category,
// unknown kinds are skipped, an empty line or a short record ends reading, a bad category number
// keeps that node and ends reading, and only a BOM makes the bytes UTF-8, otherwise they are read
// as GBK.
TEST_F(CatalogueTest, BuildsTheTreeLineByLine) {
    const struct {
        const char* name;
        QByteArray bytes;
        const char* tree;
    } rows[] = {
        {"full catalogue",
         "-1|0.1.0.0\r\n0|1|Daily\r\n1|1|x|Greetings\r\n2|101|x|Hello|a.mp3\r\n2|102|x|Names|\r\n"
         "1|2|x|Shopping\r\n2|103|x|Market|m\r\n0|2|News\r\n1|3|x|Science\r\n2|201|x|Moon|z\r\n",
         "Daily [0]\n  Greetings [1]\n    Hello [101|a.mp3]\n    Names [102|]\n  Shopping [1]\n"
         "    Market [103|m]\nNews [0]\n  Science [1]\n    Moon [201|z]\n"},
        {"only the program's own version", "-1|0.1.0.0\r\n", ""},
        {"sub-category and article before their parents", "2|9|x|Lost|e\r\n1|1|x|Orphan\r\n2|8|x|Kept|e\r\n",
         "Lost [9|e]\nOrphan [1]\n  Kept [8|e]\n"},
        {"the last sub-category outlives a new category", "0|1|A\r\n1|1|x|S\r\n0|2|B\r\n2|7|x|Art|e\r\n",
         "A [0]\n  S [1]\n    Art [7|e]\nB [0]\n"},
        {"kind written 00 is a category", "00|1|Zero\r\n", "Zero [0]\n"},
        {"unknown kinds are skipped", "5|1|x|Skip\r\n0|1|Cat\r\n", "Cat [0]\n"},
        {"an empty line ends the reading", "0|1|A\r\n\r\n0|2|B\r\n", "A [0]\n"},
        {"a category with a bad number stays, then reading ends", "0|1|A\r\n0|x|B\r\n0|3|C\r\n",
         "A [0]\nB [0]\n"},
        {"too few fields end the reading", "0|1|A\r\n2|5|x\r\n0|3|C\r\n", "A [0]\n"},
        {"UTF-8 with a mark",
         "\xEF\xBB\xBF"
         "0|1|\xE6\x97\xA5\xE5\xB8\xB8\r\n",
         "日常 [0]\n"},
        {"GBK without a mark", "0|1|\xC8\xD5\xB3\xA3\r\n", "日常 [0]\n"},
        {"UTF-8 without a mark reads as GBK", "0|1|\xE6\x97\xA5\xE5\xB8\xB8\r\n", "鏃ュ父 [0]\n"},
    };
    // All rows run in one window, each reloading from a freshly written file, which must be
    // deleted once read while the article view stays on the first page.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        writeList(row.bytes);
        ASSERT_TRUE(catalogueArrived(*window));
        EXPECT_EQ(ui->treeText(), QString::fromUtf8(row.tree));
        EXPECT_TRUE(ui->tree.isEnabled());
        EXPECT_FALSE(QFile::exists(listFile)) << "the catalogue file is gone afterwards";
        EXPECT_EQ(ui->articleView.currentFile(),
                  env.folder.file(QStringLiteral("resources/pages/commands/firstpage.html")));
    }
    // No row names a newer version, so no update message and no updater start.
    EXPECT_TRUE(env.boxes.infos.isEmpty());
    EXPECT_TRUE(env.launcher.startedPrograms.isEmpty());
}

TEST_F(CatalogueTest, ANewerVersionStartsTheUpdaterAndClosesAfterTheTreeIsBuilt) {
    // The version record is honoured even after a node, and the tree is still built from the whole
    // list before the window hides.
    writeList("0|1|A\r\n-1|0.2.0.0\r\n1|1|x|S\r\n");
    ASSERT_TRUE(catalogueArrived(*window));
    EXPECT_EQ(env.boxes.infos, QStringList{QStringLiteral("发现新版本，点击确定开始更新。")});
    EXPECT_EQ(env.launcher.startedPrograms, QStringList{env.folder.file(QStringLiteral("update"))});
    EXPECT_EQ(ui->treeText(), QStringLiteral("A [0]\n  S [1]\n"));
    EXPECT_FALSE(window->isVisible());
}

TEST_F(CatalogueTest, OnlyTheFirstVersionRecordCountsAndOnlyALaterVersionUpdates) {
    const struct {
        QByteArray bytes;
        int updaterStarts;
    } rows[] = {
        {"-1|0.1.0.0\r\n-1|9.9\r\n", 0},   {"-1|0.0.9\r\n", 0}, {"-1|0.1\r\n", 0}, {"-1|beta\r\n", 0},
        {"-1|0.1.10\r\n-1|0.1.11\r\n", 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.bytes.toStdString());
        env.launcher.startSucceeds = false; // keeps the window open for the next row
        env.launcher.startedPrograms.clear();
        writeList(row.bytes);
        ASSERT_TRUE(catalogueArrived(*window));
        EXPECT_EQ(env.launcher.startedPrograms.size(), row.updaterStarts);
    }
}

// A failed start is reported once with the updater's path, and the window stays open.
TEST_F(CatalogueTest, AnUpdaterThatWillNotStartKeepsTheProgramOpen) {
    env.launcher.startSucceeds = false;
    writeList("-1|9.9\r\n");
    ASSERT_TRUE(catalogueArrived(*window));
    ASSERT_EQ(env.boxes.errors.size(), 1);
    EXPECT_TRUE(env.boxes.errors.first().contains(env.folder.file(QStringLiteral("update"))));
    EXPECT_TRUE(window->isVisible());
}

// The node at these rows, from the top level down.
QModelIndex nodeAt(const QAbstractItemModel& model, std::initializer_list<int> rows) {
    QModelIndex index;
    for (const int row : rows)
        index = model.index(row, 0, index);
    return index;
}

// Counts every node below parent, not parent itself: a category with one sub-category holding 3
// articles gives 5.
int countNodes(const QAbstractItemModel& model, const QModelIndex& parent = {}) {
    int count = model.rowCount(parent);
    for (int row = 0; row < model.rowCount(parent); ++row)
        count += countNodes(model, model.index(row, 0, parent));
    return count;
}

// Daily/Talk is opened and Hello chosen before the list changes around them.
TEST_F(CatalogueTest, OpenBranchesAndTheChoiceFollowTheirPlaceIntoTheNextCatalogue) {
    writeList("0|1|Daily\r\n1|1|x|Talk\r\n2|101|x|Hello|e\r\n0|2|News\r\n1|2|x|Talk\r\n2|201|x|Moon|e\r\n");
    ASSERT_TRUE(catalogueArrived(*window));
    const QAbstractItemModel& model = *ui->tree.model();
    ui->tree.expand(nodeAt(model, {0}));
    ui->tree.expand(nodeAt(model, {0, 0}));
    ui->tree.setCurrentIndex(nodeAt(model, {0, 0, 0}));

    // Everything moves down a place, and a branch of the same name appears above them.
    writeList("0|0|New\r\n1|0|x|Talk\r\n0|1|Daily\r\n1|1|x|Talk\r\n2|100|x|Hi|e\r\n2|101|x|Hello|e\r\n"
              "0|2|News\r\n1|2|x|Talk\r\n2|201|x|Moon|e\r\n");
    // Open state and the choice follow Daily/Talk/Hello to its new place {1, 0, 1}; the new
    // same-named New/Talk above stays closed, and News/Talk stays closed as before.
    ASSERT_TRUE(catalogueArrived(*window));
    EXPECT_FALSE(ui->tree.isExpanded(nodeAt(model, {0})));
    EXPECT_FALSE(ui->tree.isExpanded(nodeAt(model, {0, 0})));
    EXPECT_TRUE(ui->tree.isExpanded(nodeAt(model, {1})));
    EXPECT_TRUE(ui->tree.isExpanded(nodeAt(model, {1, 0})));
    EXPECT_FALSE(ui->tree.isExpanded(nodeAt(model, {2, 0})));
    EXPECT_EQ(ui->tree.currentIndex(), nodeAt(model, {1, 0, 1}));
    EXPECT_EQ(ui->tree.currentIndex().data().toString(), QStringLiteral("Hello"));

    // An article whose data text changed is another article.
    writeList("0|1|Daily\r\n1|1|x|Talk\r\n2|101|x|Hello|f\r\n");
    // The branch stays open, but Hello with changed data text is no longer chosen.
    ASSERT_TRUE(catalogueArrived(*window));
    EXPECT_TRUE(ui->tree.isExpanded(nodeAt(model, {0, 0})));
    EXPECT_FALSE(ui->tree.currentIndex().isValid());
}

TEST(CatalogueCap, ALongerCatalogueShowsItsFirstNodesAndSaysSo) {
    // 100005 articles plus a category and a sub-category make 100007 nodes; the tree keeps the
    // first 100000, so the last 7 articles are dropped.
    constexpr int kArticles = 100005;
    std::string body = "0|1|Daily\r\n1|1|x|Talk\r\n";
    for (int i = 1; i <= kArticles; ++i)
        body += "2|" + std::to_string(i) + "|x|A" + std::to_string(i) + "|\r\n";
    // Only /index.php is answered; any other path gets a 404.
    LoopbackServer server(LoopbackServer::route([&](const std::string& target) {
        return LoopbackServer::response(target == "/index.php" ? "HTTP/1.1 200 OK" : "HTTP/1.1 404 Not Found",
                                        target == "/index.php" ? body : "");
    }));
    TestServices env;
    env.serverBase = QString::fromStdString(server.url(""));
    MainWindow window(env.services());
    window.show();
    WindowDriver ui(window);
    // The tree is enabled once the fetched catalogue has been shown.
    ASSERT_TRUE(waitFor([&] { return ui.tree.isEnabled(); }));
    const QAbstractItemModel& model = *ui.tree.model();
    EXPECT_EQ(countNodes(model), 100000);
    // Category and sub-category take two places: the articles end at A99998.
    const QModelIndex talk = nodeAt(model, {0, 0});
    EXPECT_EQ(model.index(model.rowCount(talk) - 1, 0, talk).data().toString(), QStringLiteral("A99998"));
    EXPECT_TRUE(waitFor([&] {
        return ui.status.text() == QStringLiteral("课程目录过长，只显示前 100000 项");
    })) << ui.status.text().toStdString();
    // The data folder's catalogue.txt keeps every byte of the body, even though the tree is
    // capped.
    EXPECT_EQ(fileBytes(env.dataFile(QStringLiteral("catalogue.txt"))).size(), qsizetype(body.size()))
        << "the whole list is kept";
}

TEST(CatalogueFetch, AMissingFileIsFetchedByTheWindow) {
    // The loader's first try is turned away and its next one is a minute off, so the window's
    // own fetch is the one that gets the catalogue.
    std::atomic<int> attempts{0};
    LoopbackServer server(LoopbackServer::route([&](const std::string& target) {
        if (target == "/index.php" && ++attempts > 1)
            return LoopbackServer::response("HTTP/1.1 200 OK", "0|1|Fetched\r\n");
        return LoopbackServer::response("HTTP/1.1 503 Busy", "");
    }));
    TestServices env;
    env.serverBase = QString::fromStdString(server.url(""));
    env.retryBase = std::chrono::minutes(1);
    MainWindow window(env.services());
    WindowDriver ui(window);
    // The window's fetch is asked for only after the loader's first try has been refused.
    ASSERT_TRUE(waitFor([&] { return attempts >= 1; }));
    ASSERT_TRUE(catalogueArrived(window));
    EXPECT_EQ(ui.treeText(), QStringLiteral("Fetched [0]\n"));
    EXPECT_TRUE(env.boxes.errors.isEmpty()) << env.boxes.errors.join(u'\n').toStdString();
}

TEST(CatalogueFetch, AFailedFetchIsShownAndLeavesTheTreeDisabled) {
    // Every request gets a 500, and the one-minute retry base keeps the loader from trying again
    // during the test.
    LoopbackServer server(LoopbackServer::replyWith({LoopbackServer::response("HTTP/1.1 500 Broken", "")}));
    TestServices env;
    env.serverBase = QString::fromStdString(server.url(""));
    env.retryBase = std::chrono::minutes(1);
    MainWindow window(env.services());
    WindowDriver ui(window);
    controllerOf(window).showCatalogue();
    // The fetch error is shown with the server's status line; the tree stays disabled and still
    // shows its loading placeholder.
    EXPECT_TRUE(waitFor([&] { return !env.boxes.errors.isEmpty(); }));
    EXPECT_FALSE(ui.tree.isEnabled());
    EXPECT_EQ(ui.treeText(), QStringLiteral("正在加载列表....\n"));
    EXPECT_TRUE(env.boxes.errors.contains(QStringLiteral("HTTP/1.1 500 Broken")));
}

TEST(CatalogueLoader, RetriesUntilTheServerAnswersThenFillsTheTree) {
    // The first two requests get 503, the third the catalogue; a 20 ms retry base keeps the waits
    // short.
    std::atomic<int> attempts{0};
    LoopbackServer server(LoopbackServer::route([&](const std::string& target) {
        if (target != "/index.php")
            return LoopbackServer::response("HTTP/1.1 404 Not Found", "");
        if (++attempts <= 2)
            return LoopbackServer::response("HTTP/1.1 503 Busy", "", {"Connection: close"});
        return LoopbackServer::response("HTTP/1.1 200 OK", "0|1|Daily\r\n1|1|x|Talk\r\n2|7|x|Hi|\r\n");
    }));
    TestServices env;
    env.serverBase = QString::fromStdString(server.url(""));
    env.retryBase = std::chrono::milliseconds(20);
    MainWindow window(env.services());
    WindowDriver ui(window);
    ASSERT_TRUE(waitFor([&] { return ui.tree.isEnabled(); }, 10000));
    EXPECT_EQ(ui.treeText(), QStringLiteral("Daily [0]\n  Talk [1]\n    Hi [7|]\n"));
    // Exactly three requests: nothing more is fetched once the catalogue arrived, and the cache
    // file is gone afterwards.
    EXPECT_EQ(attempts.load(), 3);
    EXPECT_FALSE(QFile::exists(env.cacheFile(QLatin1String(CatalogueLoader::kCatalogueFile))));
}

// Without a kept catalogue, a server nobody answers at is said to be so where the tree is, with
// the wait until the next try counting down; the catalogue replaces it once the server is up.
TEST(CatalogueLoader, AnUnreachableServerIsSaidWhereTheTreeIsUntilItAnswers) {
    // No server runs at this port until LateServer is created below.
    const std::uint16_t port = closedPort();
    TestServices env;
    env.serverBase = QStringLiteral("http://127.0.0.1:%1").arg(port);
    // With a 2 s retry base, the tree's message should read 2 seconds, then count down to 1.
    env.retryBase = std::chrono::seconds(2);
    MainWindow window(env.services());
    window.show();
    WindowDriver ui(window);
    ASSERT_TRUE(
        waitFor([&] { return ui.treeText() == QStringLiteral("连不上课程服务器，2 秒后重试\n"); }, 5000))
        << ui.treeText().toStdString();
    EXPECT_FALSE(ui.tree.isEnabled());
    ASSERT_TRUE(
        waitFor([&] { return ui.treeText() == QStringLiteral("连不上课程服务器，1 秒后重试\n"); }, 3000))
        << "it counts down: " << ui.treeText().toStdString();

    // Created on the same port after the countdown started, so the next retry is the one that
    // succeeds.
    LateServer server(port, "0|1|Daily\r\n1|1|x|Talk\r\n2|7|x|Hi|\r\n");
    ASSERT_TRUE(server.listening());
    ASSERT_TRUE(waitFor([&] { return ui.tree.isEnabled(); }, 10000)) << ui.treeText().toStdString();
    EXPECT_EQ(ui.treeText(), QStringLiteral("Daily [0]\n  Talk [1]\n    Hi [7|]\n"));
    // The unreachable server is told only in the tree, never in an error box.
    EXPECT_TRUE(env.boxes.errors.isEmpty()) << env.boxes.errors.join(u'\n').toStdString();
}

TEST(CatalogueLoader, ClosingWhileTheServerNeverAnswersEndsPromptly) {
    // Reads each request and then holds the connection open for up to 30 s without replying.
    LoopbackServer silent([](ServerConnection& connection) {
        connection.readRequest();
        connection.waitForPeerClose(std::chrono::seconds(30));
    });
    TestServices env;
    env.serverBase = QString::fromStdString(silent.url(""));
    auto window = std::make_unique<MainWindow>(env.services());
    window->show();
    // The return of waitFor is not checked; the close below is timed either way.
    waitFor([&] { return silent.connectionCount() >= 2; }, 5000); // both loops are waiting
    // The window's own fetch of the catalogue waits on the same silent server.
    controllerOf(*window).showCatalogue();
    waitFor([&] { return silent.connectionCount() >= 3; }, 5000);
    QElapsedTimer timer;
    timer.start();
    // Closing and destroying the window must end all three waiting requests within 1 s and must
    // not show an error box.
    window->close();
    window.reset();
    EXPECT_LT(timer.elapsed(), 1000);
    EXPECT_TRUE(env.boxes.errors.isEmpty())
        << "closing is not an error: " << env.boxes.errors.join(u'\n').toStdString();
}

} // namespace
