/*
 * Drives the main window against an in-process content server to test opening articles and
 * downloading their audio. ArticleServer answers a fixed catalogue, pages and audio addresses, and
 * serves the audio as its atomic audioMode and fileVersion choose. It throttles the audio so tests
 * can sample progress and cancel midway, and it keeps every request head for later checks.
 * ArticleTest builds the server, the test's services and a shown window, waits for the catalogue,
 * and offers helpers to open, download and cancel. ProxiedArticleTest runs one flow through a
 * forward proxy. The standalone tests start their own servers for the TLS and failure cases.
 */
#include "UiTestSupport.h"

#include "audio/AudioPlayer.h"
#include "content/TlsContext.h"
#include "tests/support/ForwardProxy.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestPki.h"
#include "ui/ArticleController.h"
#include "ui/BrowserPane.h"
#include "ui/DownloadController.h"
#include "ui/MainWindow.h"
#include "ui/NetworkWorker.h"
#include "ui/PlaybackController.h"
#include "ui/TimelineSlider.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QToolButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <mutex>

#include <unistd.h>

using namespace kb;
using namespace kb::test;
using namespace std::chrono_literals;

namespace {

// At 25 blocks of 16 KiB, each sent 60 ms apart, the transfer takes about 1.5 s. That is long
// enough for the 10 ms sampling to see progress and cancel at a third. 400 KiB is also the "400K"
// the progress text test expects.
constexpr std::size_t kAudioBytes = 400 * 1024;
constexpr std::size_t kBlockBytes = 16 * 1024;

// The audio file's bytes; a new version of the file has other bytes.
std::string audioBytes(int version = 1) {
    // Every byte mixes its position with the version, so two versions differ throughout. Byte 0 is
    // 13 for version 1 and 26 for version 2. Comparing a stored file with this checks both its
    // content and its order.
    std::string out(kAudioBytes, '\0');
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = char((i * 7919 + i / 251 + std::size_t(version) * 13) & 0xFF);
    return out;
}

// The name must follow a line break, so the request line never matches, and the match is
// case-sensitive. The value starts after the CRLF and ": ", which is name.size() + 4 characters
// past the match. For "GET / HTTP/1.1\r\nRange: bytes=5-\r\n" the result is "bytes=5-". When no
// CRLF follows, the substring runs to the end of the head.
std::string headerValue(const std::string& head, const std::string& name) {
    const std::size_t at = head.find("\r\n" + name + ": ");
    if (at == std::string::npos)
        return {};
    const std::size_t start = at + name.size() + 4;
    return head.substr(start, head.find("\r\n", start) - start);
}

// A content server for the window: the catalogue, pages, audio addresses and audio files.
// The audio answer of each test is chosen by `audioMode`.
class ArticleServer {
public:
    // Slow: a throttled file with an ETag that honours Range and If-Range. IgnoresRanges:
    // always the whole file. WrongOffset: a 206 that starts elsewhere than asked.
    enum class Audio { Slow, IgnoresRanges, WrongOffset, NotFound, Short, Empty };

    ArticleServer()
        : server_([this](ServerConnection& c) { serve(c); }) {}
    std::string base() const { return server_.url(""); }
    // The request heads for this target, in order.
    std::vector<std::string> heads(const std::string& target) const {
        std::vector<std::string> out;
        for (const std::string& head : server_.requests())
            if (head.rfind("GET " + target + " ", 0) == 0)
                out.push_back(head);
        return out;
    }
    int count(const std::string& target) const {
        int n = 0;
        for (const std::string& head : server_.requests())
            n += head.rfind("GET " + target + " ", 0) == 0;
        return n;
    }
    std::atomic<Audio> audioMode{Audio::Slow};
    std::atomic<int> fileVersion{1};
    // Whether the first lesson's audio has a transcript beside it.
    std::atomic<bool> servesTranscript{false};

private:
    void serve(ServerConnection& c) {
        // Serves requests one after another on the same connection until readRequest returns
        // nothing or answer says the connection is finished.
        while (const auto head = c.readRequest()) {
            const std::size_t start = head->find(' ') + 1;
            // The target is the text between the first and the second space of the request line.
            const std::string target = head->substr(start, head->find(' ', start) - start);
            if (!answer(c, target, *head))
                return;
        }
    }
    // Returns whether the connection may stay open; the Short case closes it and returns false.
    bool answer(ServerConnection& c, const std::string& target, const std::string& head) {
        const auto ok = [&](std::string_view body) {
            return c.send(LoopbackServer::response("HTTP/1.1 200 OK", body));
        };
        if (target == "/index.php")
            return ok("0|1|Daily\r\n1|1|x|Talk\r\n2|101|x|Lesson 101|\r\n2|102|x|Lesson 102|\r\n"
                      "2|h1|x|Dots|\r\n2|h2|x|Backslash|\r\n2|h3|x|Ftp|\r\n2|../../x|x|Climb|\r\n");
        if (target == "/updatehtml.php")
            return ok("");
        if (target.rfind("/art.php?artid=", 0) == 0)
            return ok("<html><head><title>" + target.substr(15) + "</title></head><body>page</body></html>");
        // Lesson 101's address has leading blanks and a trailing CRLF, while lesson 102's is bare,
        // so the window must accept both forms.
        if (target == "/res.php?artid=101")
            return ok("  " + base() + "/audios/lesson101.mp3\r\n");
        if (target == "/res.php?artid=102")
            return ok(base() + "/audios/lesson102.mp3");
        // The three hostile addresses are a dot segment, a backslash and an ftp scheme. Together
        // with the "../../x" id in the catalogue, they feed HostileAddressesAndIdsWriteNothing.
        if (target == "/res.php?artid=h1")
            return ok("http://h/..");
        if (target == "/res.php?artid=h2")
            return ok("http://h/a\\b.mp3");
        if (target == "/res.php?artid=h3")
            return ok("ftp://h/a.mp3");
        if (target == "/audios/lesson101.vtt" && servesTranscript)
            return ok("WEBVTT\n\n00:00.000 --> 00:01.000\nHello.\n");
        if (target == "/audios/lesson101.mp3") {
            // The version is read once, so the body and the ETag of one answer agree even if a
            // test changes fileVersion meanwhile.
            const int version = fileVersion;
            const std::string bytes = audioBytes(version);
            const std::string etag = "\"v" + std::to_string(version) + "\"";
            const std::string range = headerValue(head, "Range");
            std::size_t from = 0;
            // A Range is honoured only when If-Range equals the current ETag. After a version
            // change the client therefore gets the whole new file with 200. WrongOffset skips that
            // check. substr(6) drops "bytes=", and stoul stops at the '-', so "bytes=163840-"
            // gives 163840.
            if (!range.empty() && (audioMode == Audio::WrongOffset || headerValue(head, "If-Range") == etag))
                from = std::stoul(range.substr(6));
            switch (audioMode.load()) {
            case Audio::WrongOffset:
                // The body starts 1000 bytes past the asked offset, and Content-Range states the
                // shifted start, so the 206 does not begin where the client asked. A request
                // without a Range falls through to the whole file.
                if (from > 0) {
                    from += 1000;
                    return c.send("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " +
                                  std::to_string(from) + "-" + std::to_string(bytes.size() - 1) + "/" +
                                  std::to_string(bytes.size()) + "\r\nContent-Length: " +
                                  std::to_string(bytes.size() - from) + "\r\n\r\n" + bytes.substr(from));
                }
                [[fallthrough]];
            case Audio::Slow:
                // A resumed request gets a 206 with the ETag and the rest of the file, throttled
                // like the first transfer. An unranged one falls through to a 200.
                if (from > 0)
                    return c.send("HTTP/1.1 206 Partial Content\r\nETag: " + etag +
                                  "\r\nContent-Range: bytes " + std::to_string(from) + "-" +
                                  std::to_string(bytes.size() - 1) + "/" + std::to_string(bytes.size()) +
                                  "\r\nContent-Length: " + std::to_string(bytes.size() - from) +
                                  "\r\n\r\n") &&
                           c.sendSlowly(bytes.substr(from), kBlockBytes, 60ms);
                [[fallthrough]];
            // Sends the whole file with 200 even when a Range was asked for.
            case Audio::IgnoresRanges:
                return c.send("HTTP/1.1 200 OK\r\nETag: " + etag +
                              "\r\nContent-Length: " + std::to_string(bytes.size()) + "\r\n\r\n") &&
                       c.sendSlowly(bytes, kBlockBytes, 60ms);
            case Audio::NotFound:
                return c.send(LoopbackServer::response("HTTP/1.1 404 Not Found", "missing"));
            case Audio::Short:
                // Content-Length promises the whole file, but only half is sent before the close,
                // so the client sees the body end early.
                c.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(bytes.size()) + "\r\n\r\n" +
                       bytes.substr(0, bytes.size() / 2));
                c.close();
                return false;
            case Audio::Empty:
                return ok("");
            }
        }
        return c.send(LoopbackServer::response("HTTP/1.1 404 Not Found", ""));
    }

    LoopbackServer server_;
};

// Members are destroyed in reverse order. The window therefore goes before env, whose launcher and
// boxes it points to, and before the server it talks to.
class ArticleTest : public ::testing::Test {
protected:
    ArticleServer server;
    TestServices env;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<WindowDriver> ui;

    void SetUp() override {
        // This must be set before services() is called, because services() copies serverBase.
        env.serverBase = QString::fromStdString(server.base());
        window = std::make_unique<MainWindow>(env.services());
        window->show();
        ui = std::make_unique<WindowDriver>(*window);
        ASSERT_TRUE(ui->waitForCatalogue());
    }
    // Opens an article as the learner does, and waits until it got as far as it could.
    void open(const QString& caption) {
        ui->doubleClickArticle(caption);
        ASSERT_TRUE(waitFor([&] { return !ui->articles.isOpening(); }));
    }
    // Presses the Play button and, when that starts a download, waits for its end.
    void clickPlayAndWait() {
        ui->click(ui->playButton);
        // When Play does not start a download, isRunning is already false and this returns at
        // once. A download gets up to 20 s.
        ASSERT_TRUE(waitFor([&] { return !ui->downloads.isRunning(); }, 20000));
    }
    QStringList audioFolder() const {
        return QDir(env.dataFile(QStringLiteral("resources/audios"))).entryList(QDir::Files | QDir::Hidden);
    }
    QString audioFile() const { return env.dataFile(QStringLiteral("resources/audios/lesson101.mp3")); }
    // Empty when the audio file is missing.
    QByteArray stored() const {
        QFile f(audioFile());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Starts the download and cancels it once about a third has arrived.
    void downloadAndCancel() {
        // Clicking Play while the state is Downloading cancels the transfer. The timer lives only
        // until this function returns, so it cannot cancel a later download.
        auto timer = sample([&] {
            if (ui->playback.playState() == PlayState::Downloading &&
                ui->progress.value() > ui->progress.maximum() / 3)
                ui->click(ui->playButton);
        });
        clickPlayAndWait();
    }
    void expectNeedsDownload(const char* text) {
        EXPECT_EQ(ui->playback.playState(), PlayState::NeedDownload);
        EXPECT_EQ(ui->playButton.text(), QString::fromUtf8(text));
        EXPECT_TRUE(ui->playButton.isEnabled());
        EXPECT_TRUE(ui->tree.isEnabled());
    }
    // Runs `check` every 10 ms while the next download runs.
    std::unique_ptr<QTimer> sample(std::function<void()> check) {
        // The timer fires only while Qt events are processed. The caller keeps it alive by holding
        // the returned pointer and stops it by dropping that pointer.
        auto timer = std::make_unique<QTimer>();
        QObject::connect(timer.get(), &QTimer::timeout, check);
        timer->start(10);
        return timer;
    }
};

// How the learner reaches the server: through the proxy the variables or the setting name, or
// past it where no_proxy says so.
struct ProxyCase {
    const char* name;
    ProxyChoice::Mode mode;
    // Variable values may contain "PROXY", which is replaced with the forward proxy's address
    // before they are set.
    std::map<QByteArray, QByteArray> variables;
    bool credentials; // the proxy asks for them and the manual setting gives them
    bool throughProxy;
};

class ProxiedArticleTest : public ArticleTest, public ::testing::WithParamInterface<ProxyCase> {
protected:
    void SetUp() override {
        const ProxyCase& c = GetParam();
        // Credentials and env.proxy must be in place before the base SetUp builds the window from
        // env.
        if (c.credentials)
            proxy.requireCredentials("learner", "p@ss word");
        // Only the manual mode names the proxy address; the system mode leaves it to the variables
        // set below.
        env.proxy = {c.mode, c.mode == ProxyChoice::Mode::Manual ? QString::fromStdString(proxy.address()) : QString(),
                     c.credentials ? QStringLiteral("learner") : QString(),
                     c.credentials ? QStringLiteral("p@ss word") : QString()};
        ArticleTest::SetUp();
    }

    ForwardProxy proxy;
    // Initialised after proxy, since members are constructed in declaration order, so
    // proxy.address() is ready. Every listed variable starts blank, so the machine's own proxy
    // settings cannot leak into a case.
    ScopedVariables scoped{[this] {
        std::map<QByteArray, QByteArray> all = {{"http_proxy", ""}, {"https_proxy", ""}, {"all_proxy", ""},
                                                {"no_proxy", ""}, {"HTTPS_PROXY", ""}, {"ALL_PROXY", ""},
                                                {"NO_PROXY", ""}};
        // The pair is copied because QByteArray::replace changes its object, and GetParam() is
        // const.
        for (auto [name, value] : GetParam().variables)
            all[name] = value.replace("PROXY", QByteArray::fromStdString(proxy.address()));
        return all;
    }()};
};

// The catalogue, a page, the audio address and a download resumed after a cancel all take the
// same way.
TEST_P(ProxiedArticleTest, CataloguePageAndAResumedDownloadTakeTheChosenWay) {
    open(QStringLiteral("Lesson 101"));
    downloadAndCancel();
    clickPlayAndWait();
    EXPECT_EQ(ui->status.text(), QStringLiteral("下载完成"));
    EXPECT_TRUE(stored().toStdString() == audioBytes());
    const auto audioHeads = server.heads("/audios/lesson101.mp3");
    // The first request is cut off by the cancel; the second resumes it.
    ASSERT_EQ(audioHeads.size(), 2u);
    EXPECT_FALSE(headerValue(audioHeads[1], "Range").empty()) << "the second attempt resumed";

    const std::vector<std::string> lines = proxy.requestLines();
    const auto through = [&](const std::string& target) {
        // A forward proxy receives the absolute URL in its request line, so a match here means
        // that request went through the proxy.
        return std::count(lines.begin(), lines.end(), "GET " + server.base() + target + " HTTP/1.1");
    };
    const int expected = GetParam().throughProxy ? 1 : 0;
    EXPECT_EQ(through("/index.php"), expected);
    EXPECT_EQ(through("/art.php?artid=101"), expected);
    EXPECT_EQ(through("/res.php?artid=101"), expected);
    // The audio goes through the proxy twice, once for the cancelled transfer and once for the
    // resumed one.
    EXPECT_EQ(through("/audios/lesson101.mp3"), 2 * expected);
    EXPECT_TRUE(env.boxes.errors.isEmpty()) << env.boxes.errors.join(u'\n').toStdString();
}

// The third argument names each instance after its case's name field.
INSTANTIATE_TEST_SUITE_P(
    Ways, ProxiedArticleTest,
    ::testing::Values(ProxyCase{"variables", ProxyChoice::Mode::System, {{"http_proxy", "PROXY"}}, false, true},
                      ProxyCase{"manual_with_password", ProxyChoice::Mode::Manual, {}, true, true},
                      ProxyCase{"no_proxy", ProxyChoice::Mode::System,
                                {{"http_proxy", "PROXY"}, {"no_proxy", "127.0.0.1"}}, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ArticleTest, PageIsFetchedOnceAndTheAudioAddressEveryTime) {
    open(QStringLiteral("Lesson 101"));
    expectNeedsDownload("开始下载");
    EXPECT_EQ(ui->status.text(), QStringLiteral("请点击下面的按钮下载音频"));
    EXPECT_FALSE(ui->timeline.isVisible());
    EXPECT_TRUE(ui->progress.isVisible());
    // The page is stored under the article id in the data folder, and the article view shows that
    // stored file.
    const QString page = env.dataFile(QStringLiteral("resources/pages/101.html"));
    EXPECT_TRUE(QFile::exists(page));
    EXPECT_EQ(ui->articleView.currentFile(), page);
    EXPECT_EQ(ui->playback.audioUrl(), QString::fromStdString(server.base() + "/audios/lesson101.mp3"));
    EXPECT_EQ(ui->playback.audioPath(), audioFile());

    open(QStringLiteral("Lesson 101"));
    // The second open reuses the stored page but asks for the audio address again.
    EXPECT_EQ(server.count("/art.php?artid=101"), 1);
    EXPECT_EQ(server.count("/res.php?artid=101"), 2);
    // Categories open nothing.
    open(QStringLiteral("Daily"));
    EXPECT_EQ(server.count("/res.php?artid=101"), 2);
}

TEST_F(ArticleTest, EnterOnAnArticleOpensItAsADoubleClickDoes) {
    ui->tree.setCurrentIndex(ui->findItem(QStringLiteral("Lesson 101")));
    QTest::keyClick(&ui->tree, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return !ui->articles.isOpening(); }));
    expectNeedsDownload("开始下载");
    // On a category Enter opens nothing.
    ui->tree.setCurrentIndex(ui->findItem(QStringLiteral("Talk")));
    QTest::keyClick(&ui->tree, Qt::Key_Return);
    EXPECT_FALSE(ui->articles.isOpening());
    // Only the first Enter opened anything, so the address was fetched once.
    EXPECT_EQ(server.count("/res.php?artid=101"), 1);
}

TEST_F(ArticleTest, DownloadShowsProgressAndStoresTheWholeFile) {
    open(QStringLiteral("Lesson 101"));
    int midProgress = 0;
    QString speed, counts;
    // Records the last mid-transfer bar value and the latest speed and count texts seen while the
    // download runs.
    auto timer = sample([&] {
        const int v = ui->progress.value();
        if (v > 0 && v < ui->progress.maximum())
            midProgress = v;
        if (ui->clock.text().startsWith(QStringLiteral("下载速度: ")))
            speed = ui->clock.text();
        if (ui->status.text().endsWith(u'K'))
            counts = ui->status.text();
    });
    clickPlayAndWait();
    EXPECT_GT(midProgress, 0) << "the bar moved during the transfer";
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^下载速度: [1-9][0-9]*K/s$")).match(speed).hasMatch())
        << speed.toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^400K/[0-9]+K$")).match(counts).hasMatch())
        << counts.toStdString();
    EXPECT_EQ(ui->status.text(), QStringLiteral("下载完成"));
    EXPECT_EQ(ui->playback.playState(), PlayState::Idle);
    EXPECT_EQ(ui->playButton.text(), QStringLiteral("播放"));
    EXPECT_TRUE(ui->playButton.isEnabled());
    EXPECT_TRUE(ui->timeline.isVisible());
    EXPECT_FALSE(ui->progress.isVisible());
    EXPECT_TRUE(ui->tree.isEnabled());
    QFile stored(audioFile());
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_TRUE(stored.readAll().toStdString() == audioBytes()) << "stored byte for byte";
    // The listing includes hidden files, so a leftover part or temporary file in the folder would
    // show up here.
    EXPECT_EQ(audioFolder(), QStringList{QStringLiteral("lesson101.mp3")});
    EXPECT_TRUE(env.boxes.errors.isEmpty()) << env.boxes.errors.join(u'\n').toStdString();

    // Later fetches of the window no longer move the download display.
    ui->clock.clear();
    open(QStringLiteral("Lesson 102"));
    EXPECT_TRUE(ui->clock.text().isEmpty());
}

TEST_F(ArticleTest, CancelStoresNothingAndARestartCompletes) {
    open(QStringLiteral("Lesson 101"));
    bool treeDisabledDuringDownload = false;
    auto timer = sample([&] {
        if (ui->playback.playState() != PlayState::Downloading)
            return;
        treeDisabledDuringDownload = !ui->tree.isEnabled();
        if (ui->progress.value() > ui->progress.maximum() / 3)
            ui->click(ui->playButton); // "取消下载"
    });
    clickPlayAndWait();
    // Sampling stops here, so the restart below is not cancelled too.
    timer.reset();
    EXPECT_TRUE(treeDisabledDuringDownload);
    expectNeedsDownload("重新下载");
    EXPECT_TRUE(env.boxes.errors.isEmpty()) << env.boxes.errors.join(u'\n').toStdString();
    EXPECT_FALSE(QFile::exists(audioFile())) << "nothing under the cache name";

    clickPlayAndWait();
    EXPECT_EQ(ui->status.text(), QStringLiteral("下载完成"));
    EXPECT_EQ(audioFolder(), QStringList{QStringLiteral("lesson101.mp3")});
    EXPECT_TRUE(env.boxes.errors.isEmpty());
}

TEST_F(ArticleTest, FailedTransfersStoreNothingAndOfferARetry) {
    const struct {
        ArticleServer::Audio mode;
        const char* error;
    } rows[] = {
        {ArticleServer::Audio::NotFound, "HTTP/1.1 404 Not Found"},
        {ArticleServer::Audio::Short, "没有下载完整"},
        {ArticleServer::Audio::Empty, "是空的"},
    };
    open(QStringLiteral("Lesson 101"));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.error);
        server.audioMode = row.mode;
        env.boxes.errors.clear();
        clickPlayAndWait();
        // Each failed transfer shows exactly one error box.
        ASSERT_EQ(env.boxes.errors.size(), 1);
        EXPECT_TRUE(env.boxes.errors.first().contains(QString::fromUtf8(row.error)))
            << env.boxes.errors.first().toStdString();
        expectNeedsDownload("重新下载");
        EXPECT_FALSE(QFile::exists(audioFile())) << "nothing under the cache name";
    }
}

// Behind an https server the audio must come over https as well; behind http both do.
TEST(AudioAddress, FollowsTheServersScheme) {
    // The CA is made once per process. The certificate carries only the loopback IP, which matches
    // the URLs the loopback servers give.
    static const TestPki pki;
    const ServerIdentity identity = pki.issueServer({}, {"127.0.0.1"});
    TempDir keys;
    pki.writeCaFile(keys / "ca.pem");
    // Guards audioAddress, which the loop below sets and answer reads.
    std::mutex mutex;
    std::string audioAddress;
    const auto answer = [&](const std::string& target) {
        std::string body;
        if (target == "/index.php")
            body = "0|1|Daily\r\n1|1|x|Talk\r\n2|101|x|Lesson 101|\r\n";
        else if (target == "/res.php?artid=101") {
            std::lock_guard lock(mutex);
            body = audioAddress;
        } else if (target != "/updatehtml.php")
            body = "<html><body>page</body></html>";
        return LoopbackServer::response("HTTP/1.1 200 OK", body);
    };
    LoopbackServer plain(LoopbackServer::route(answer));
    LoopbackServer secure(LoopbackServer::route(answer),
                          TlsServerOptions{identity.certificatePem, identity.privateKeyPem});
    // Replaces the five letters of "https" with capitals, so the scheme check must ignore case.
    const std::string shouted = "HTTPS" + secure.url("/a.mp3").substr(5);
    const struct {
        bool secureServer;
        std::string address;
        bool accepted;
    } rows[] = {
        {false, plain.url("/a.mp3"), true}, {false, secure.url("/a.mp3"), true},
        {true, secure.url("/a.mp3"), true}, {true, shouted, true},
        {true, plain.url("/a.mp3"), false}, {true, plain.url("/https/a.mp3"), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.address + (row.secureServer ? " from an https server" : " from an http server"));
        {
            std::lock_guard lock(mutex);
            audioAddress = row.address;
        }
        // A fresh TestServices and window for each row. The window is destroyed first at the end
        // of each pass.
        TestServices env;
        env.tls = TlsContext::create(keys / "ca.pem");
        env.serverBase = QString::fromStdString(row.secureServer ? secure.url("") : plain.url(""));
        MainWindow window(env.services());
        window.show();
        WindowDriver ui(window);
        ASSERT_TRUE(ui.waitForCatalogue());
        ui.doubleClickArticle(QStringLiteral("Lesson 101"));
        ASSERT_TRUE(waitFor([&] { return !ui.articles.isOpening(); }));
        if (row.accepted) {
            EXPECT_EQ(ui.playback.playState(), PlayState::NeedDownload) << ui.status.text().toStdString();
            EXPECT_EQ(ui.playback.audioUrl().toStdString(), row.address);
        } else {
            EXPECT_EQ(ui.status.text(), QStringLiteral("服务器给出的音频地址不安全，已拒绝"));
            EXPECT_FALSE(ui.playButton.isEnabled());
            EXPECT_TRUE(ui.playback.audioUrl().isEmpty());
        }
        EXPECT_TRUE(env.boxes.errors.isEmpty()) << env.boxes.errors.join(u'\n').toStdString();
    }
}

// A page the server cannot give is said in the learner's words; only the answer's status line
// stays as it came.
TEST(ArticleFailure, APageThatCannotBeFetchedIsSaidInTheLearnersWords) {
    std::uint16_t closed = 0;
    ::close(listenOnLoopback(closed));
    const std::string nowhere = "http://127.0.0.1:" + std::to_string(closed) + "/page";
    LoopbackServer server(LoopbackServer::route([&](const std::string& target) {
        if (target == "/index.php")
            return LoopbackServer::response("HTTP/1.1 200 OK", "0|1|Daily\r\n1|1|x|Talk\r\n2|gone|x|Gone|\r\n"
                                                               "2|loop|x|Loop|\r\n2|away|x|Away|\r\n"
                                                               "2|cut|x|Cut|\r\n");
        if (target == "/art.php?artid=loop")
            return LoopbackServer::response("HTTP/1.1 302 Found", "", {"Location: /art.php?artid=loop"});
        if (target == "/art.php?artid=away")
            return LoopbackServer::response("HTTP/1.1 302 Found", "", {"Location: " + nowhere});
        if (target == "/art.php?artid=cut")
            return std::string("HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\nhalf");
        if (target == "/updatehtml.php")
            return LoopbackServer::response("HTTP/1.1 200 OK", "");
        return LoopbackServer::response("HTTP/1.1 404 Not Found", "");
    }));
    TestServices env;
    env.serverBase = QString::fromStdString(server.url(""));
    MainWindow window(env.services());
    window.show();
    WindowDriver ui(window);
    ASSERT_TRUE(ui.waitForCatalogue());
    const struct {
        const char* caption;
        const char* status;
    } rows[] = {
        {"Gone", "无法打开这篇文章：服务器的回答是 HTTP/1.1 404 Not Found"},
        {"Loop", "无法打开这篇文章：服务器转向的次数太多（超过 5 次）"},
        {"Away", "无法打开这篇文章：连不上服务器：那里没有程序在等连接（连接被拒绝）"},
        {"Cut", "无法打开这篇文章：服务器在回答完之前断开了连接"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.caption);
        ui.doubleClickArticle(QString::fromUtf8(row.caption));
        ASSERT_TRUE(waitFor([&] { return !ui.articles.isOpening(); }));
        EXPECT_EQ(ui.status.text(), QString::fromUtf8(row.status));
        // Every failed page leaves Play disabled.
        EXPECT_FALSE(ui.playButton.isEnabled());
    }
    EXPECT_TRUE(env.boxes.errors.isEmpty()) << env.boxes.errors.join(u'\n').toStdString();
}

TEST_F(ArticleTest, HostileAddressesAndIdsWriteNothing) {
    for (const char* caption : {"Dots", "Backslash", "Ftp", "Climb"}) {
        SCOPED_TRACE(caption);
        open(QString::fromUtf8(caption));
        EXPECT_FALSE(ui->playButton.isEnabled());
        EXPECT_NE(ui->playback.playState(), PlayState::NeedDownload);
        EXPECT_TRUE(ui->status.text().contains(QStringLiteral("无效"))) << ui->status.text().toStdString();
        EXPECT_TRUE(ui->tree.isEnabled());
    }
    // No audio was written, and the Climb id was never sent to the server, either raw or
    // percent-encoded.
    EXPECT_TRUE(audioFolder().isEmpty());
    EXPECT_EQ(server.count("/art.php?artid=../../x"), 0);
    EXPECT_EQ(server.count("/art.php?artid=..%2F..%2Fx"), 0);
    QDir program(env.folders().data);
    // The check looks in the data folder's parent.
    program.cdUp();
    EXPECT_FALSE(QFile::exists(program.filePath(QStringLiteral("x.html"))));
}

TEST_F(ArticleTest, OpeningAnArticleStopsThePausedPlayer) {
    // Puts a tone WAV under lesson 102's cache name, so that article opens with its audio already
    // on disk.
    writeToneWav(env.dataFile(QStringLiteral("resources/audios/lesson102.mp3")).toStdString(), 5000, 1);
    open(QStringLiteral("Lesson 102"));
    EXPECT_EQ(ui->status.text(), QStringLiteral("音频已经准备好，请点击播放按钮"));
    ui->click(ui->playButton);
    ASSERT_TRUE(waitFor([&] { return ui->playback.player().isPlaying(); }));
    // The second click on Play pauses the player.
    ui->click(ui->playButton);
    ASSERT_EQ(ui->playback.playState(), PlayState::Paused);
    open(QStringLiteral("Lesson 101"));
    EXPECT_FALSE(ui->playback.player().isPlaying());
    EXPECT_FALSE(ui->stopButton.isEnabled());
    expectNeedsDownload("开始下载");
    // Back to an article whose audio is on disk: ready to play, from the start.
    open(QStringLiteral("Lesson 102"));
    EXPECT_EQ(ui->playback.playState(), PlayState::Idle);
    EXPECT_EQ(ui->playButton.text(), QStringLiteral("播放"));
    EXPECT_TRUE(ui->timeline.isVisible());
}

// ---- Resuming ----

TEST_F(ArticleTest, ARestartAfterCancelAsksForTheRestAndCompletesTheFile) {
    open(QStringLiteral("Lesson 101"));
    downloadAndCancel();
    // A cancelled download leaves its bytes so far in this part file in the cache, not under the
    // audio file's name.
    const QString part = env.cacheFile(QStringLiteral("downloads/lesson101.mp3.part"));
    const qint64 kept = QFileInfo(part).size();
    ASSERT_GT(kept, 0) << "the bytes so far wait in the part file";
    EXPECT_FALSE(QFile::exists(audioFile()));

    int firstValue = -1;
    // Records the first nonzero bar value of the resumed transfer.
    auto timer = sample([&] {
        if (firstValue < 0 && ui->progress.value() > 0)
            firstValue = ui->progress.value();
    });
    clickPlayAndWait();
    EXPECT_EQ(ui->status.text(), QStringLiteral("下载完成"));
    EXPECT_TRUE(stored().toStdString() == audioBytes()) << "byte for byte";
    EXPECT_FALSE(QFile::exists(part));
    EXPECT_GE(firstValue, kept) << "the counts go on from what was there";
    const std::vector<std::string> heads = server.heads("/audios/lesson101.mp3");
    ASSERT_EQ(heads.size(), 2u);
    EXPECT_EQ(headerValue(heads[0], "Range"), "");
    EXPECT_EQ(headerValue(heads[1], "Range"), "bytes=" + std::to_string(kept) + "-");
    // If-Range repeats the ETag of the first answer, so the server sends the rest only if the file
    // has not changed.
    EXPECT_EQ(headerValue(heads[1], "If-Range"), "\"v1\"");
    EXPECT_TRUE(env.boxes.errors.isEmpty()) << env.boxes.errors.join(u'\n').toStdString();
}

TEST_F(ArticleTest, AChangedOrRangelessAnswerStartsTheFileOver) {
    const struct {
        const char* name;
        ArticleServer::Audio mode;
        int version;
    } rows[] = {
        {"the file changed on the server", ArticleServer::Audio::Slow, 2},
        {"the server ignores ranges", ArticleServer::Audio::IgnoresRanges, 1},
    };
    open(QStringLiteral("Lesson 101"));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts without a stored file and with the server's default answer. Reopening
        // the article brings the state back to NeedDownload.
        QFile::remove(audioFile());
        server.audioMode = ArticleServer::Audio::Slow;
        server.fileVersion = 1;
        open(QStringLiteral("Lesson 101"));
        downloadAndCancel();
        ASSERT_EQ(ui->playback.playState(), PlayState::NeedDownload);
        // For the changed file, the If-Range no longer matches and the server sends the whole new
        // version with 200. IgnoresRanges sends a 200 in any case.
        server.audioMode = row.mode;
        server.fileVersion = row.version;
        clickPlayAndWait();
        EXPECT_EQ(ui->status.text(), QStringLiteral("下载完成"));
        EXPECT_TRUE(stored().toStdString() == audioBytes(row.version))
            << "the whole file, as the server has it now";
    }
    EXPECT_TRUE(env.boxes.errors.isEmpty()) << env.boxes.errors.join(u'\n').toStdString();
}

TEST_F(ArticleTest, APartialAnswerAtTheWrongPlaceIsRefused) {
    open(QStringLiteral("Lesson 101"));
    downloadAndCancel();
    // The resumed request gets a 206 that starts 1000 bytes later than asked.
    server.audioMode = ArticleServer::Audio::WrongOffset;
    clickPlayAndWait();
    ASSERT_EQ(env.boxes.errors.size(), 1);
    EXPECT_TRUE(env.boxes.errors.first().contains(QStringLiteral("续传的位置不对")))
        << env.boxes.errors.first().toStdString();
    EXPECT_FALSE(QFile::exists(audioFile()));
    expectNeedsDownload("重新下载");
}

// A symbolic link planted in the data or the cache folder is not written through, for the page,
// the transcript and the audio alike: the window names the link, and nothing lands where it points.
TEST_F(ArticleTest, NothingIsWrittenThroughALinkInTheDataOrCacheFolder) {
    const struct {
        QString link;
        bool download; // else opening the article meets the link
    } rows[] = {
        {env.dataFile(QStringLiteral("resources/pages")), false},
        {env.dataFile(QStringLiteral("resources/audios")), true}, // the transcript's folder too
        {env.cacheFile(QStringLiteral("downloads")), true},
    };
    // With a transcript served, the audio folder also receives the transcript, so the link in that
    // folder is met by both files.
    server.servesTranscript = true;
    QTemporaryDir elsewhere;
    // open() waits only for isOpening. Waiting on the controller's worker as well makes sure the
    // page and transcript writes were tried before the checks.
    const auto* articleWorker = ui->articles.findChild<NetworkWorker*>();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.link.toStdString());
        env.boxes.errors.clear();
        // The real folder is replaced by a link to elsewhere, after its parent is made.
        QDir(row.link).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(QFileInfo(row.link).absolutePath()));
        ASSERT_TRUE(QFile::link(elsewhere.path(), row.link));
        open(QStringLiteral("Lesson 101"));
        ASSERT_TRUE(waitFor([&] { return !articleWorker->busy(); }));
        if (row.download)
            clickPlayAndWait();
        const QString shown = ui->status.text() + u'\n' + env.boxes.errors.join(u'\n');
        EXPECT_TRUE(shown.contains(row.link + QStringLiteral("\" is a symbolic link")))
            << shown.toStdString();
        EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
        // Removing the link leaves the folder missing, so the next row's writes meet no link
        // there.
        ASSERT_TRUE(QFile::remove(row.link));
    }
    EXPECT_GE(server.count("/audios/lesson101.vtt"), 2) << "the transcript was fetched, and refused";
}

} // namespace
