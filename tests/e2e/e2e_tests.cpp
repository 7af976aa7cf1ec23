#include "UiTestSupport.h"

#include "audio/ABRepeat.h"
#include "audio/GstMediaDevice.h"
#include "content/TlsContext.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestPki.h"
#include "ui/BrowserPane.h"
#include "ui/JvTrackBar.h"
#include "ui/Unit7.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <fstream>

using namespace kb;
using namespace kb::test;

namespace {

const QString kCourse = QStringLiteral(KB_DEMO_COURSE_DIR);

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QTreeWidgetItem* findByData(QTreeWidget& tree, const QString& prefix) {
    for (QTreeWidgetItemIterator it(&tree); *it; ++it)
        if ((*it)->data(0, Qt::UserRole).toString().startsWith(prefix))
            return *it;
    return nullptr;
}

void doubleClick(QTreeWidget& tree, QTreeWidgetItem* item) {
    tree.scrollToItem(item);
    tree.setCurrentItem(item);
    const QPoint at = tree.visualItemRect(item).center();
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(tree.viewport(), Qt::LeftButton, {}, at);
}

// Plain http, and https with a certificate made for the test and its CA given to the program
// as an extra trusted CA.
class EndToEnd : public ::testing::TestWithParam<bool> {
protected:
    TempDir keys;
    std::unique_ptr<ServerProcess> server;
    TestServices env;
    std::unique_ptr<TForm7> form;

    void SetUp() override {
        std::vector<std::string> args{"--root", kCourse.toStdString(), "--port", "0"};
        std::string scheme = "http";
        if (GetParam()) {
            TestPki pki;
            const ServerIdentity id = pki.issueServer({"localhost"}, {"127.0.0.1"});
            std::ofstream(keys / "cert.pem") << id.certificatePem;
            std::ofstream(keys / "key.pem") << id.privateKeyPem;
            pki.writeCaFile(keys / "ca.pem");
            args.insert(args.end(),
                        {"--cert", (keys / "cert.pem").string(), "--key", (keys / "key.pem").string()});
            env.tls = TlsContext::create(keys / "ca.pem");
            scheme = "https";
        }
        server = std::make_unique<ServerProcess>(args);
        ASSERT_TRUE(server->listening()) << server->log();
        env.serverBase =
            QStringLiteral("%1://127.0.0.1:%2").arg(QString::fromStdString(scheme)).arg(server->port());
        FormServices services = env.services();
        services.mediaDeviceFactory = [] { return std::make_unique<GstMediaDevice>("fakesink sync=true"); };
        form = std::make_unique<TForm7>(services);
        form->show();
    }
};

TEST_P(EndToEnd, CatalogueArticleDownloadAndPractice) {
    // The catalogue fills the tree.
    ASSERT_TRUE(waitFor([&] { return form->TreeView1->isEnabled(); }, 15000)) << server->log();
    QTreeWidget& tree = *form->TreeView1;
    ASSERT_EQ(tree.topLevelItemCount(), 2);
    EXPECT_EQ(tree.topLevelItem(0)->text(0), QStringLiteral("日常英语"));
    EXPECT_EQ(tree.topLevelItem(1)->text(0), QStringLiteral("新闻英语"));
    int articles = 0;
    for (QTreeWidgetItemIterator it(&tree); *it; ++it)
        articles += (*it)->childCount() == 0 && (*it)->parent() && (*it)->parent()->parent();
    EXPECT_EQ(articles, 9);

    // The refresh list rewrites the news page.
    const QString news = env.dataFile(QStringLiteral("resources/pages/commands/boxnews.html"));
    const QByteArray newNews = fileBytes(kCourse + QStringLiteral("/files/boxnews.html"));
    EXPECT_TRUE(waitFor([&] { return fileBytes(news) == newNews; }, 15000));

    // Opening an article shows its page and offers the download.
    QTreeWidgetItem* article = findByData(tree, QStringLiteral("daily-greet-1|"));
    ASSERT_NE(article, nullptr);
    doubleClick(tree, article);
    const QString page = env.dataFile(QStringLiteral("resources/pages/daily-greet-1.html"));
    EXPECT_EQ(fileBytes(page), fileBytes(kCourse + QStringLiteral("/articles/daily-greet-1.html")));
    EXPECT_EQ(form->WebBrowser1->currentFile(), page);
    ASSERT_EQ(form->playState, psNeedDownload) << form->Label1->text().toStdString();

    // The download completes with the server's bytes.
    QTest::mouseClick(form->PlayButton, Qt::LeftButton);
    ASSERT_EQ(form->Label1->text(), QStringLiteral("下载完成")) << env.boxes.errors.join(u'\n').toStdString();
    EXPECT_EQ(fileBytes(form->audioPath), fileBytes(kCourse + QStringLiteral("/audios/daily-greet-1.mp3")));

    // Play: the elapsed time advances.
    QTest::mouseClick(form->PlayButton, Qt::LeftButton);
    ASSERT_EQ(form->playState, psPlaying) << env.boxes.errors.join(u'\n').toStdString();
    EXPECT_TRUE(waitFor([&] { return form->Label1->text() == QStringLiteral("00:00:01"); }, 5000))
        << form->Label1->text().toStdString();

    // A and B make a stretch that repeats.
    QTest::mouseClick(form->AButton, Qt::LeftButton);
    spin(800);
    QSignalSpy jumps(form->abRepeat, &ABRepeat::jumpedBack);
    QTest::mouseClick(form->BButton, Qt::LeftButton);
    EXPECT_TRUE(form->abLooping);
    EXPECT_TRUE(waitFor([&] { return jumps.count() >= 2; }, 6000)) << jumps.count();

    // Stop returns to the start.
    QTest::mouseClick(form->StopButton, Qt::LeftButton);
    EXPECT_EQ(form->playState, psIdle);
    EXPECT_EQ(form->PlayButton->text(), QStringLiteral("开始"));
    EXPECT_TRUE(env.boxes.errors.isEmpty()) << env.boxes.errors.join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Schemes, EndToEnd, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "https" : "http"; });

} // namespace
