// The program as it is installed: its own folder cannot be written. Run through
// with-read-only-folder.sh, which makes the folder read-only and names it in
// KB_READ_ONLY_PROGRAM.
#include "UiTestSupport.h"

#include "tests/support/ServerProcess.h"
#include "ui/ArticleController.h"
#include "ui/DownloadController.h"
#include "ui/MainWindow.h"
#include "ui/PlaybackController.h"

#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QToolButton>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace kb;
using namespace kb::test;

namespace {

const QString kCourse = QStringLiteral(KB_DEMO_COURSE_DIR);

// Every file and folder under `folder` with its size and modification time.
QStringList snapshot(const QString& folder) {
    // Listing path, size and modification time of each entry, then sorting, makes two snapshots
    // equal only if nothing was added, removed, resized or touched.
    QStringList out;
    // Hidden and system entries are included so a stray file written anywhere in the folder is
    // caught.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        out << QStringLiteral("%1 %2 %3")
                   .arg(info.filePath())
                   .arg(info.size())
                   .arg(info.lastModified().toMSecsSinceEpoch());
    }
    out.sort();
    return out;
}

TEST(ReadOnlyProgramFolder, CatalogueArticleAndDownloadGoToTheUsersFolders) {
    const QString program = qEnvironmentVariable("KB_READ_ONLY_PROGRAM");
    // The script sets this variable after making the folder read-only.
    ASSERT_FALSE(program.isEmpty()) << "run through with-read-only-folder.sh";
    {
        // If the folder could be written, passing would not show the program avoids writing there.
        QFile probe(program + QStringLiteral("/probe"));
        ASSERT_FALSE(probe.open(QIODevice::WriteOnly))
            << "the program folder is writable: this proves nothing";
    }
    const QStringList before = snapshot(program);
    // An empty snapshot would compare equal trivially.
    ASSERT_FALSE(before.isEmpty());

    ServerProcess server({"--root", kCourse.toStdString(), "--port", "0"});
    ASSERT_TRUE(server.listening()) << server.log();
    TestServices env;
    env.serverBase = QStringLiteral("http://127.0.0.1:%1").arg(server.port());
    AppServices services = env.services();
    // The program folder stays as installed; everything the program writes must go under the
    // temporary user folder.
    services.folders = AppFolders::under(program, env.userFolder.path());
    auto window = std::make_unique<MainWindow>(services);
    window->show();
    WindowDriver ui(*window);

    ASSERT_TRUE(waitFor([&] { return ui.tree.isEnabled(); }, 15000)) << server.log();
    EXPECT_GT(ui.tree.model()->rowCount(), 1);
    // The course's refresh list replaces the news page: the new copy lands in the data folder.
    EXPECT_TRUE(waitFor(
        [&] {
            return fileBytes(services.folders.data +
                             QStringLiteral("resources/pages/commands/boxnews.html")) ==
                   fileBytes(kCourse + QStringLiteral("/files/boxnews.html"));
        },
        15000));

    ui.tree.expandAll();
    ui.doubleClickArticle(QStringLiteral("认识新同学"));
    ASSERT_TRUE(waitFor([&] { return !ui.articles.isOpening(); }));
    ASSERT_EQ(ui.playback.playState(), PlayState::NeedDownload) << ui.status.text().toStdString();
    ui.click(ui.playButton);
    ASSERT_TRUE(waitFor([&] { return !ui.downloads.isRunning(); }, 15000));
    ASSERT_EQ(ui.status.text(), QStringLiteral("下载完成")) << env.boxes.errors.join(u'\n').toStdString();
    // The download is stored in the user's data folder, not next to the program.
    EXPECT_EQ(ui.playback.audioPath(),
              services.folders.data + QStringLiteral("resources/audios/daily-greet-1.mp3"));
    EXPECT_EQ(fileBytes(ui.playback.audioPath()),
              fileBytes(kCourse + QStringLiteral("/audios/daily-greet-1.mp3")));
    ui.click(ui.playButton);
    EXPECT_EQ(ui.playback.playState(), PlayState::Playing);

    // Closed and destroyed before the last snapshot, so anything written at shutdown is counted
    // too.
    window->close();
    window.reset();
    EXPECT_TRUE(env.boxes.errors.isEmpty()) << env.boxes.errors.join(u'\n').toStdString();
    EXPECT_EQ(snapshot(program), before);
}

} // namespace
