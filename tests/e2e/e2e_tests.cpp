/*
 * Runs the whole program against a real content server process serving the demo course, and
 * separately against that course opened as a folder, then drives the main window as a user would
 * through WindowDriver. The EndToEnd fixture starts the server, points TestServices at it and only
 * then builds the window. The tests wait on visible state (tree enabled, status text, play state,
 * files on disk) with waitFor rather than fixed sleeps. Most checks compare bytes the program
 * stored against the course's own files, so a change to paths or caching shows up as a byte
 * mismatch.
 */
#include "UiTestSupport.h"

#include "audio/ABRepeat.h"
#include "audio/AudioPlayer.h"
#include "common/Error.h"
#include "content/CatalogueTree.h"
#include "content/TlsContext.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestPki.h"
#include "ui/ArticleController.h"
#include "ui/BrowserPane.h"
#include "ui/CatalogueModel.h"
#include "ui/DownloadController.h"
#include "ui/MainWindow.h"
#include "ui/PlaybackController.h"
#include "ui/SentenceController.h"
#include "ui/TimelineSlider.h"

#include <QFile>
#include <QLabel>
#include <QToolButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <fstream>

using namespace kb;
using namespace kb::test;

namespace {

// Demo course folder fixed at build time; the counts asserted below (two top rows, nine articles)
// assume its contents.
const QString kCourse = QStringLiteral(KB_DEMO_COURSE_DIR);

// Every node whose role value matches, found anywhere in the tree.
QModelIndexList findAll(const QAbstractItemModel& model, int role, const QVariant& value,
                        Qt::MatchFlags how) {
    // A hit count of -1 returns every hit, and MatchRecursive descends from the first top-level
    // row through all children instead of scanning only the top-level rows.
    return model.match(model.index(0, 0), role, value, -1, how | Qt::MatchRecursive);
}

// Plain http, and https with a certificate made for the test and its CA given to the program
// as an extra trusted CA.
class EndToEnd : public ::testing::TestWithParam<bool> {
protected:
    // Holds the generated certificate, key and CA file for the https run; declared first, so it is
    // destroyed after the server that reads those files.
    TempDir keys;
    // Started in SetUp; its log is printed whenever a wait on the server fails.
    std::unique_ptr<ServerProcess> server;
    TestServices env;
    std::unique_ptr<MainWindow> window;
    // Declared after window, so it is destroyed first; it holds a reference to *window.
    std::unique_ptr<WindowDriver> ui;

    // Port 0 lets the server pick a free port, read back through port() once it listens. For https
    // the certificate names both localhost and the IP address because the program connects by
    // address, and a TlsContext built from the CA file lets the program accept that certificate.
    void SetUp() override {
        std::vector<std::string> args{"--root", kCourse.toStdString(), "--port", "0"};
        std::string scheme = "http";
        if (GetParam()) {
            TestPki pki;
            const ServerIdentity id = pki.issueServer({"localhost"}, {"127.0.0.1"});
            // Each ofstream is a temporary, flushed and closed at the end of its statement, so the
            // files are complete before the server starts.
            std::ofstream(keys / "cert.pem") << id.certificatePem;
            std::ofstream(keys / "key.pem") << id.privateKeyPem;
            pki.writeCaFile(keys / "ca.pem");
            args.insert(args.end(),
                        {"--cert", (keys / "cert.pem").string(), "--key", (keys / "key.pem").string()});
            env.tls = TlsContext::create(keys / "ca.pem");
            scheme = "https";
        }
        server = std::make_unique<ServerProcess>(args);
        // A failed ASSERT in SetUp keeps the test body from running; the server log says why it
        // did not listen.
        ASSERT_TRUE(server->listening()) << server->log();
        env.serverBase =
            QStringLiteral("%1://127.0.0.1:%2").arg(QString::fromStdString(scheme)).arg(server->port());
        // Built last so the services it receives already carry the server address and, for https,
        // the TLS context.
        window = std::make_unique<MainWindow>(env.services());
        window->show();
        ui = std::make_unique<WindowDriver>(*window);
    }
};

// The steps build on each other, each relying on the state the previous one left, so an early
// ASSERT stops the rest instead of letting failures cascade.
TEST_P(EndToEnd, CatalogueArticleDownloadAndPractice) {
    // The catalogue fills the tree.
    ASSERT_TRUE(waitFor([&] { return ui->tree.isEnabled(); }, 15000)) << server->log();
    const QAbstractItemModel& catalogue = *ui->tree.model();
    ASSERT_EQ(catalogue.rowCount(), 2);
    EXPECT_EQ(catalogue.index(0, 0).data().toString(), QStringLiteral("日常英语"));
    EXPECT_EQ(catalogue.index(1, 0).data().toString(), QStringLiteral("新闻英语"));
    // Articles are found by kind rather than caption, so the count of nine does not depend on
    // titles.
    const QModelIndexList articles =
        findAll(catalogue, CatalogueModel::KindRole, int(CatalogueNodeKind::Article), Qt::MatchExactly);
    EXPECT_EQ(articles.size(), 9);
    // Each article sits two levels deep: category, then sub-category, then article.
    for (const QModelIndex& article : articles)
        EXPECT_TRUE(article.parent().parent().isValid()) << "under a category and a sub-category";

    // The refresh list rewrites the news page.
    const QString news = env.dataFile(QStringLiteral("resources/pages/commands/boxnews.html"));
    // The page is rewritten in the background, so the test polls until the data-folder copy
    // matches the course's replacement byte for byte.
    const QByteArray newNews = fileBytes(kCourse + QStringLiteral("/files/boxnews.html"));
    EXPECT_TRUE(waitFor([&] { return fileBytes(news) == newNews; }, 15000));

    // Opening an article shows its page and offers the download.
    const QModelIndexList article = findAll(catalogue, CatalogueModel::DataTextRole,
                                            QStringLiteral("daily-greet-1|"), Qt::MatchStartsWith);
    ASSERT_EQ(article.size(), 1);
    ui->doubleClick(article.first());
    // isOpening turning false only means the fetch finished; the lines below check how.
    ASSERT_TRUE(waitFor([&] { return !ui->articles.isOpening(); }, 10000));
    const QString page = env.dataFile(QStringLiteral("resources/pages/daily-greet-1.html"));
    EXPECT_EQ(fileBytes(page), fileBytes(kCourse + QStringLiteral("/articles/daily-greet-1.html")));
    EXPECT_EQ(ui->articleView.currentFile(), page);
    // A server article's audio is not local yet, so the first press of play downloads instead of
    // playing.
    ASSERT_EQ(ui->playback.playState(), PlayState::NeedDownload) << ui->status.text().toStdString();

    // The download completes with the server's bytes.
    ui->click(ui->playButton);
    ASSERT_TRUE(waitFor([&] { return !ui->downloads.isRunning(); }, 15000));
    // On failure the recorded message boxes are printed to explain it.
    ASSERT_EQ(ui->status.text(), QStringLiteral("下载完成")) << env.boxes.errors.join(u'\n').toStdString();
    EXPECT_EQ(fileBytes(ui->playback.audioPath()),
              fileBytes(kCourse + QStringLiteral("/audios/daily-greet-1.mp3")));

    // Play: the elapsed time advances.
    ui->click(ui->playButton);
    // The second press of the same button plays the now local file; the status shows elapsed time,
    // so one second of play reads 00:00:01.
    ASSERT_EQ(ui->playback.playState(), PlayState::Playing) << env.boxes.errors.join(u'\n').toStdString();
    EXPECT_TRUE(waitFor([&] { return ui->status.text() == QStringLiteral("00:00:01"); }, 5000))
        << ui->status.text().toStdString();

    // A and B make a stretch that repeats.
    ui->click(ui->markAButton);
    // A is set about one second into play and B about 0.8 s later; a stretch that short jumps back
    // several times within the 6 s wait.
    spin(800);
    // The spy is attached before B is marked so the first jump back is not missed.
    QSignalSpy jumps(&ui->playback.repeat(), &ABRepeat::jumpedBack);
    ui->click(ui->markBButton);
    EXPECT_TRUE(ui->playback.isLooping());
    EXPECT_TRUE(waitFor([&] { return jumps.count() >= 2; }, 6000)) << jumps.count();

    // Stop returns to the start.
    ui->click(ui->stopButton);
    EXPECT_EQ(ui->playback.playState(), PlayState::Idle);
    EXPECT_EQ(ui->playButton.text(), QStringLiteral("开始"));
    EXPECT_TRUE(env.boxes.errors.isEmpty()) << env.boxes.errors.join(u'\n').toStdString();
}

// Each test runs twice, named http and https after the parameter.
INSTANTIATE_TEST_SUITE_P(Schemes, EndToEnd, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "https" : "http"; });

// A first start with nothing of the learner's and no server: the sample course, read as a
// course folder, with an article that plays at once and its transcript beside it.
TEST(SampleCourse, AFirstStartWithNothingElseOpensTheSampleCourseAndItPlays) {
    // Only sampleCourse is set, with no serverBase, so the course comes from the folder alone.
    TestServices env;
    env.sampleCourse = kCourse;
    MainWindow window(env.services());
    window.show();
    WindowDriver ui(window);
    ASSERT_TRUE(waitFor([&] { return ui.tree.model()->rowCount() == 2; }, 10000));
    EXPECT_EQ(ui.status.text(), QStringLiteral("正在使用示例课程"));
    ASSERT_TRUE(ui.waitForCatalogue());
    ui.doubleClickArticle(QStringLiteral("认识新同学"));
    ASSERT_TRUE(waitFor(
        [&] { return !ui.articles.isOpening() && ui.playback.playState() == PlayState::Idle; }, 10000))
        << ui.status.text().toStdString();
    // The page shown is the course's own article file.
    EXPECT_EQ(fileBytes(ui.articleView.currentFile()),
              fileBytes(kCourse + QStringLiteral("/articles/daily-greet-1.html")));
    // The audio path points into the course folder itself: nothing is downloaded for a folder
    // course.
    EXPECT_EQ(ui.playback.audioPath(), kCourse + QStringLiteral("/audios/daily-greet-1.mp3"))
        << "played where it is";
    EXPECT_EQ(ui.playback.audioOrigin(), AudioOrigin::Server)
        << "a course's audio is no file of the learner's";
    // WindowDriver does not expose the sentence controller, so it is looked up among the window's
    // children.
    auto& sentences = *window.findChild<SentenceController*>();
    EXPECT_TRUE(waitFor([&] { return sentences.hasTranscript(); }, 10000))
        << "the transcript beside the audio";
    ui.click(ui.playButton);
    // Checks the player itself rather than the controller's play state.
    EXPECT_TRUE(waitFor([&] { return ui.playback.player().isPlaying(); }, 10000));
    EXPECT_TRUE(env.boxes.errors.isEmpty()) << env.boxes.errors.join(u'\n').toStdString();
}

// A course folder beside the server: each its own branch, the same ids kept apart, and the
// folder remembered for the next run.
TEST(CourseFolderBesideServer, EachIsItsOwnBranchAndTheFolderIsRemembered) {
    ServerProcess server({"--root", kCourse.toStdString(), "--port", "0"});
    ASSERT_TRUE(server.listening()) << server.log();
    TestServices env;
    env.serverBase = QStringLiteral("http://127.0.0.1:%1").arg(server.port());
    // Top-level captions in row order, so both branches and their order are compared at once.
    const auto topCaptions = [](const WindowDriver& ui) {
        QStringList captions;
        for (int row = 0; row < ui.tree.model()->rowCount(); ++row)
            captions << ui.tree.model()->index(row, 0).data().toString();
        return captions;
    };
    // The server branch is captioned with the server host, the folder branch with the folder's
    // name.
    const QStringList branches{QStringLiteral("127.0.0.1"), QStringLiteral("course")};
    {
        // This window lives in an inner scope and is destroyed before the second one is built.
        MainWindow window(env.services());
        window.show();
        WindowDriver ui(window);
        ASSERT_TRUE(ui.waitForCatalogue());
        window.openCourseFolder(kCourse);
        ASSERT_TRUE(waitFor([&] { return topCaptions(ui) == branches; }, 10000))
            << topCaptions(ui).join(u',').toStdString();
        // The folder's daily-greet-1 plays from the folder; the server's would be downloaded.
        const QModelIndex folderBranch = ui.tree.model()->index(1, 0);
        // Starting the match inside the folder branch keeps it there, so the server's article with
        // the same title is not found.
        const QModelIndexList inFolder =
            ui.tree.model()->match(ui.tree.model()->index(0, 0, folderBranch), Qt::DisplayRole,
                                   QStringLiteral("认识新同学"), 1, Qt::MatchExactly | Qt::MatchRecursive);
        ASSERT_EQ(inFolder.size(), 1);
        ui.doubleClick(inFolder.first());
        ASSERT_TRUE(
            waitFor([&] { return !ui.articles.isOpening() && !ui.playback.audioPath().isEmpty(); }, 10000));
        EXPECT_EQ(ui.playback.audioPath(), kCourse + QStringLiteral("/audios/daily-greet-1.mp3"));
        EXPECT_EQ(ui.playback.playState(), PlayState::Idle);
        // dataFile with an empty name gives a folder with no index.txt, which must be refused with
        // an Error.
        EXPECT_THROW(window.openCourseFolder(env.dataFile({})), Error) << "a folder without index.txt";
    }
    // A fresh window over the same services shows the folder branch only if the folder was
    // remembered.
    MainWindow window(env.services());
    window.show();
    WindowDriver ui(window);
    EXPECT_TRUE(waitFor([&] { return topCaptions(ui) == branches; }, 10000))
        << topCaptions(ui).join(u',').toStdString();
}

} // namespace
