/*
 * Tests for the program's main window shell and its helpers: start size and caption, how a resized
 * window shares out its room, each control's start state, where the start pages load from, the
 * About dialog, web-site links and exit. They also cover translations per locale, one running copy
 * per data folder through local sockets, error-box text and window centring. ShellTest builds a
 * MainWindow from TestServices and drives it through a WindowDriver. The test services record the
 * error texts shown and the URLs handed out, and the tests read those lists. Every fixture test
 * must call open() before it touches window, ui or action().
 */
#include "UiTestSupport.h"

#include "ui/AboutDialog.h"
#include "ui/BrowserPane.h"
#include "ui/DesktopServices.h"
#include "ui/MainWindow.h"
#include "ui/PlaybackController.h"
#include "ui/SingleInstance.h"
#include "ui/TimelineSlider.h"
#include "ui/Translations.h"
#include "ui/VolumeSlider.h"
#include "ui/WindowPlacement.h"

#include <QAction>
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLocalServer>
#include <QMenuBar>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <QTreeView>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include <pwd.h>
#include <unistd.h>

using namespace kb;
using namespace kb::test;

namespace {

// window and ui stay null until open(), so a test that prepares files first, as the refreshed-page
// test does, does its setup before calling open().
class ShellTest : public ::testing::Test {
protected:
    // Supplies the services the window is built from, and collects the errors the window reports
    // and the URLs it opens, for the tests to check.
    TestServices env;
    std::unique_ptr<MainWindow> window;
    // Declared after window, so it is destroyed first and never outlives the window it refers to.
    std::unique_ptr<WindowDriver> ui;

    void open() {
        window = std::make_unique<MainWindow>(env.services());
        window->show();
        ui = std::make_unique<WindowDriver>(*window);
    }
    // Looks the action up by object name and returns nullptr when no child action has that name.
    QAction* action(const char* name) const { return window->findChild<QAction*>(QLatin1String(name)); }
    // Filters to visible dialogs because a closed AboutDialog stays a hidden child of the window;
    // the About test shows the same object coming back.
    QList<AboutDialog*> visibleAbouts() const {
        QList<AboutDialog*> out;
        for (AboutDialog* a : window->findChildren<AboutDialog*>())
            if (a->isVisible())
                out << a;
        return out;
    }
};

TEST_F(ShellTest, WindowStartsAtItsSizeWithItsCaption) {
    open();
    EXPECT_EQ(window->centralWidget()->size(), QSize(794, 558));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("澜雀听力训练器-Kestrin Box  www.kestrinbox.com"));
    EXPECT_TRUE(env.boxes.errors.isEmpty()) << env.boxes.errors.join(u'\n').toStdString();
}

// A larger window gives its room to the article and the catalogue; the controls keep their
// size below the article and nothing overlaps.
TEST_F(ShellTest, AGrownWindowGivesTheRoomToTheArticleAndTheCatalogue) {
    open();
    const QSize articleBefore = ui->articleView.size();
    const QSize treeBefore = ui->tree.size();
    const QSize buttonBefore = ui->playButton.size();
    window->resize(1200, 800);
    // Lets the event loop run so the layout handles the resize before any size is read.
    QTest::qWait(50);
    EXPECT_GT(ui->articleView.width(), articleBefore.width());
    EXPECT_GT(ui->articleView.height(), articleBefore.height());
    EXPECT_GT(ui->tree.height(), treeBefore.height());
    EXPECT_EQ(ui->playButton.size(), buttonBefore);
    // Maps each widget's origin into window coordinates, so widgets with different parents can be
    // compared in one space.
    const auto inWindow = [&](const QWidget& w) {
        return QRect(w.mapTo(window.get(), QPoint(0, 0)), w.size());
    };
    // QRect::bottom() is top + height - 1, so a top equal to the article's bottom would still
    // share one pixel row.
    EXPECT_GE(inWindow(ui->playButton).top(), inWindow(ui->articleView).bottom())
        << "controls stay below the article";
    const QList<const QWidget*> controls = {
        &ui->articleView,   &ui->tree,       &ui->newsView,   &ui->status,      &ui->clock,
        &ui->timeline,      &ui->playButton, &ui->stopButton, &ui->markAButton, &ui->markBButton,
        &ui->clearABButton, &ui->muteButton, &ui->volume};
    // j starts at i + 1, so each unordered pair is checked once: for these 13 widgets that is 78
    // pairs.
    for (int i = 0; i < controls.size(); ++i)
        for (int j = i + 1; j < controls.size(); ++j)
            EXPECT_FALSE(inWindow(*controls[i]).intersects(inWindow(*controls[j])))
                << controls[i]->objectName().toStdString() << " overlaps "
                << controls[j]->objectName().toStdString();
}

TEST_F(ShellTest, ControlsStartInTheirStartState) {
    open();
    // A null text means the text is not checked; it is compared only when the widget is a
    // QToolButton or a QLabel.
    struct Row {
        const char* name;
        const char* text;
        bool enabled;
        bool visible;
    };
    const Row rows[] = {
        {"catalogueTree", nullptr, false, true},  {"newsView", nullptr, true, true},
        {"logoLink", nullptr, true, true},        {"articleView", nullptr, true, true},
        {"timeline", nullptr, false, true},       {"downloadProgress", nullptr, true, false},
        {"playButton", "播放", false, true},      {"stopButton", "停止", false, true},
        {"markAButton", "A", false, true},        {"markBButton", "B", false, true},
        {"clearABButton", "清除AB", false, true}, {"muteButton", nullptr, true, true},
        {"volumeSlider", nullptr, true, true},    {"catalogueHeading", "课程目录", true, true},
        {"newsHeading", "澜雀快讯", true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto* w = window->findChild<QWidget*>(QLatin1String(row.name));
        // A failed ASSERT returns from the whole test, so the rows after a missing widget go
        // unchecked.
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->isEnabled(), row.enabled);
        EXPECT_EQ(w->isVisible(), row.visible);
        if (auto* button = qobject_cast<QToolButton*>(w); button && row.text) {
            EXPECT_EQ(button->text(), QString::fromUtf8(row.text));
        }
        if (auto* label = qobject_cast<QLabel*>(w); label && row.text) {
            EXPECT_EQ(label->text(), QString::fromUtf8(row.text));
        }
    }
    EXPECT_TRUE(ui->status.text().isEmpty());
    EXPECT_TRUE(ui->clock.text().isEmpty());
    EXPECT_EQ(ui->treeText(), QStringLiteral("正在加载列表....\n"));
    EXPECT_EQ(ui->tree.indentation(), 19);
    EXPECT_FALSE(window->findChild<QLabel*>(QStringLiteral("logoLink"))->pixmap().isNull());
    EXPECT_FALSE(ui->muteButton.icon().isNull());
    EXPECT_EQ(ui->playback.playState(), PlayState::Idle);
}

// The refreshed news page is written before open(), so the window finds it at start-up. The
// article page has no refreshed copy, so it still comes from the program folder.
TEST_F(ShellTest, ARefreshedPageInTheDataFolderWinsOverTheShippedOne) {
    const QString refreshed = env.dataFile(QStringLiteral("resources/pages/commands/boxnews.html"));
    // Creates every missing parent folder of the page's path.
    QDir().mkpath(QFileInfo(refreshed).absolutePath());
    QFile f(refreshed);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<html><head><title>new</title></head></html>");
    f.close();
    open();
    EXPECT_EQ(ui->newsView.currentFile(), refreshed);
    EXPECT_EQ(ui->articleView.currentFile(),
              env.folder.file(QStringLiteral("resources/pages/commands/indexloading.html")));
}

TEST_F(ShellTest, StartPagesLoadFromTheProgramFolder) {
    open();
    const QUrl index =
        QUrl::fromLocalFile(env.folder.file(QStringLiteral("resources/pages/commands/indexloading.html")));
    const QUrl news =
        QUrl::fromLocalFile(env.folder.file(QStringLiteral("resources/pages/commands/boxnews.html")));
    // The page URLs and titles are set only as loading proceeds, so waitFor polls until both views
    // report the local-file URLs.
    EXPECT_TRUE(waitFor([&] { return ui->articleView.url() == index && ui->newsView.url() == news; }));
    EXPECT_TRUE(waitFor([&] { return ui->articleView.title() == QStringLiteral("正在加载"); }))
        << ui->articleView.title().toStdString();
}

TEST_F(ShellTest, MissingLogoIsReportedAndStartUpGoesOn) {
    // With the logo deleted, start-up must report exactly one error and still go on to load both
    // start pages.
    QFile::remove(env.folder.file(QStringLiteral("libs/images/top-logo.gif")));
    open();
    ASSERT_EQ(env.boxes.errors.size(), 1);
    EXPECT_TRUE(env.boxes.errors.first().startsWith(QStringLiteral("Cannot open file \"")))
        << env.boxes.errors.first().toStdString();
    EXPECT_EQ(ui->articleView.currentFile(),
              env.folder.file(QStringLiteral("resources/pages/commands/indexloading.html")));
    EXPECT_EQ(ui->newsView.currentFile(),
              env.folder.file(QStringLiteral("resources/pages/commands/boxnews.html")));
}

TEST_F(ShellTest, AboutIsOneWindowThatComesBackToTheFront) {
    open();
    // A second trigger must not open a second visible dialog.
    action("actionAbout")->trigger();
    action("actionAbout")->trigger();
    ASSERT_EQ(visibleAbouts().size(), 1);
    AboutDialog* about = visibleAbouts().first();
    EXPECT_EQ(about->windowTitle(), QStringLiteral("关于"));
    EXPECT_FALSE(about->findChild<QLabel*>(QStringLiteral("logo"))->pixmap().isNull());
    // The close button only hides the dialog; the third trigger below shows the same object again.
    QTest::mouseClick(about->findChild<QPushButton*>(QStringLiteral("closeButton")), Qt::LeftButton);
    EXPECT_FALSE(about->isVisible());
    action("actionAbout")->trigger();
    EXPECT_EQ(visibleAbouts(), QList<AboutDialog*>{about});
}

TEST_F(ShellTest, AboutFindsItsLogoWhateverTheCurrentFolder) {
    open();
    const QString before = QDir::currentPath();
    QTemporaryDir elsewhere;
    // Makes a relative logo path fail, so the dialog must find its logo some other way than from
    // the current folder.
    QDir::setCurrent(elsewhere.path());
    action("actionAbout")->trigger();
    // Restored before any ASSERT can return, so the process is not left inside a folder
    // QTemporaryDir deletes at scope end.
    QDir::setCurrent(before);
    EXPECT_TRUE(env.boxes.errors.isEmpty()) << env.boxes.errors.join(u'\n').toStdString();
    ASSERT_EQ(visibleAbouts().size(), 1);
    EXPECT_FALSE(visibleAbouts().first()->findChild<QLabel*>(QStringLiteral("logo"))->pixmap().isNull());
}

TEST_F(ShellTest, WebSiteOpensFromHelpMenuLogoAndAboutLink) {
    open();
    action("actionOnlineHelp")->trigger();
    QTest::mouseClick(window->findChild<QLabel*>(QStringLiteral("logoLink")), Qt::LeftButton, {},
                      QPoint(10, 10));
    action("actionAbout")->trigger();
    // Emits linkActivated directly, passing the URL as a click on the label's link would.
    emit visibleAbouts()
        .first()
        ->findChild<QLabel*>(QStringLiteral("siteLink"))
        ->linkActivated(QStringLiteral("http://www.kestrinbox.com/"));
    // One URL from each route: the help action, the logo click and the About link.
    ASSERT_EQ(env.launcher.openedUrls.size(), 3u);
    for (const QUrl& url : env.launcher.openedUrls)
        EXPECT_EQ(url, QUrl(QStringLiteral("http://www.kestrinbox.com/")));
}

TEST_F(ShellTest, ExitClosesTheWindow) {
    open();
    ASSERT_TRUE(window->isVisible());
    action("actionExit")->trigger();
    EXPECT_FALSE(window->isVisible());
}

// Chinese as written; English for another language, Qt's own texts along with ours.
TEST(Translations, EnglishForOtherLanguagesChineseAsWritten) {
    // KB_PROGRAM is the program's path given at build time; the translations are looked up in its
    // folder.
    const QString programFolder = QFileInfo(QStringLiteral(KB_PROGRAM)).absolutePath() + u'/';
    // Removes and deletes every QTranslator child of the application, so each row starts with none
    // installed.
    const auto removeTranslators = [] {
        for (QTranslator* t : qApp->findChildren<QTranslator*>()) {
            QCoreApplication::removeTranslator(t);
            delete t;
        }
    };
    struct Row {
        QLocale locale;
        QStringList menus;
        const char* play;
        const char* cancel; // a message box's button
    };
    // German is expected to give the English texts, as another language; Chinese keeps the texts
    // as written.
    const Row rows[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), {"File", "Practice", "Help"}, "Play", "Cancel"},
        {QLocale(QLocale::German), {"File", "Practice", "Help"}, "Play", "Cancel"},
        {QLocale(QLocale::Chinese, QLocale::China), {"文件", "练习", "帮助"}, "播放", "取消"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.locale.name().toStdString());
        installTranslations(*qApp, programFolder, row.locale);
        {
            TestServices env;
            MainWindow window(env.services());
            WindowDriver ui(window);
            QStringList menus;
            for (QAction* a : window.menuBar()->actions())
                menus << a->text();
            EXPECT_EQ(menus, row.menus);
            EXPECT_EQ(ui.playButton.text(), QString::fromUtf8(row.play));
            // The QPlatformTheme context holds Qt's own button texts, so this shows Qt's catalogue
            // is installed along with the program's.
            EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString::fromUtf8(row.cancel));
        }
        removeTranslators();
    }
}

// Another user's socket, listening at path: root made it, nobody owns it.
void listenAsAnotherUser(QLocalServer& server, const QString& path) {
    // Deletes any socket file left at path, so listen() can create a fresh one.
    QLocalServer::removeServer(path);
    ASSERT_TRUE(server.listen(path));
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    // chown succeeds only for root; it makes the socket file belong to nobody, as another user's
    // socket would.
    ASSERT_EQ(::chown(QFile::encodeName(server.fullServerName()).constData(), nobody->pw_uid, nobody->pw_gid),
              0)
        << "the tests run as root";
}

// A second start for the same data folder hands over to the copy that runs and ends, also when
// another user listens under the name the folder's socket once had in the shared /tmp.
TEST(SingleInstance, ASecondStartRaisesTheRunningWindowAndExits) {
    QTemporaryDir root;
    const AppFolders folders = AppFolders::under(QStringLiteral("/nonexistent"), root.path());
    ASSERT_TRUE(folders.makeWritableFolders());
    SingleInstance running(folders.data);
    ASSERT_TRUE(running.claim());
    QWidget window;
    // Restoring a minimized window on activation lets the test see the hand-over as a change in
    // window state.
    QObject::connect(&running, &SingleInstance::activationRequested, &window, [&] { bringToFront(window); });
    window.showMinimized();
    QSignalSpy activations(&running, &SingleInstance::activationRequested);
    QLocalServer squatter;
    // The squatter's name is /tmp/kestrin-box- followed by the first 16 hex characters, that is
    // the first 8 bytes, of the SHA-256 of the data folder's canonical path.
    const QByteArray folderDigest =
        QCryptographicHash::hash(QDir(folders.data).canonicalPath().toUtf8(), QCryptographicHash::Sha256);
    ASSERT_NO_FATAL_FAILURE(listenAsAnotherUser(
        squatter, QStringLiteral("/tmp/kestrin-box-") + QString::fromLatin1(folderDigest.toHex().left(16))));

    QProcess second;
    // The second copy uses the same data folder, so its start must find the running copy and hand
    // over to it.
    second.start(QStringLiteral(KB_PROGRAM),
                 {QStringLiteral("--data-dir"), root.path(), QStringLiteral("--server"),
                  QStringLiteral("http://127.0.0.1:9")});
    // Allows up to 30 seconds for the second process to hand over and exit.
    ASSERT_TRUE(waitFor([&] { return second.state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    EXPECT_EQ(activations.count(), 1);
    EXPECT_FALSE(window.windowState() & Qt::WindowMinimized);
    // With a timeout of 0 this returns at once: the squatter must have received no connection.
    EXPECT_FALSE(squatter.waitForNewConnection(0));

    // Another data folder is another learner's copy: it may run beside this one.
    const AppFolders otherFolders =
        AppFolders::under(QStringLiteral("/nonexistent"), root.path() + QStringLiteral("/b"));
    ASSERT_TRUE(otherFolders.makeWritableFolders());
    SingleInstance other(otherFolders.data);
    // A separate data folder has a socket of its own, so its claim succeeds beside the running
    // copy.
    EXPECT_TRUE(other.claim());
}

// Only a socket of the user's own can be the running copy's: another user's in its place is
// not asked anything.
TEST(SingleInstance, ALaterStartKnocksOnlyOnASocketOfItsOwnUser) {
    QTemporaryDir root;
    const AppFolders folders = AppFolders::under(QStringLiteral("/nonexistent"), root.path());
    ASSERT_TRUE(folders.makeWritableFolders());
    SingleInstance running(folders.data);
    ASSERT_TRUE(running.claim());
    QLocalServer squatter;
    // The squatter takes the running copy's own socket path, now owned by nobody.
    ASSERT_NO_FATAL_FAILURE(listenAsAnotherUser(squatter, running.socketPath()));

    SingleInstance later(folders.data);
    // The later copy neither claims the folder nor connects to the foreign socket.
    EXPECT_FALSE(later.claim());
    EXPECT_FALSE(squatter.waitForNewConnection(0));
}

// Per the rows, a full stop is added only when the last character's code is above '.': 'd', '2'
// and '了' get one. '"' and ')' are below it, as is a space, so those rows are unchanged. A text
// ending in '.' and the empty text are also unchanged.
TEST(ErrorBoxText, AddsAFullStopOnlyAfterCharactersAboveIt) {
    const struct {
        const char* in;
        const char* out;
    } rows[] = {
        {"Connection refused", "Connection refused."},
        {"Cannot open file \"a.gif\"", "Cannot open file \"a.gif\""},
        {"List index out of bounds (3)", "List index out of bounds (3)"},
        {"Max line length exceeded.", "Max line length exceeded."},
        {"HTTP/1.1 404 Not Found", "HTTP/1.1 404 Not Found."},
        {"出错了", "出错了."},
        {"version 2", "version 2."},
        {"trailing blank ", "trailing blank "},
        {"", ""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(errorBoxText(QString::fromUtf8(row.in)), QString::fromUtf8(row.out)) << row.in;
}

// Each axis is (screen - size) / 2, truncated toward zero: (1920 - 801) / 2 = 559.5 gives 559,
// (800 - 900) / 2 gives -50, and (800 - 801) / 2 = -0.5 gives 0.
TEST(WindowPlacement, CentresAndTruncatesTowardZero) {
    EXPECT_EQ(centredOnScreen({800, 600}, {1920, 1080}), QPoint(560, 240));
    EXPECT_EQ(centredOnScreen({801, 601}, {1920, 1080}), QPoint(559, 239));
    EXPECT_EQ(centredOnScreen({900, 700}, {800, 600}), QPoint(-50, -50));
    EXPECT_EQ(centredOnScreen({801, 601}, {800, 600}), QPoint(0, 0)); // -0.5 truncates to 0
}

} // namespace
