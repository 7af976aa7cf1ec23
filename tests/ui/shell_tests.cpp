#include "UiTestSupport.h"

#include "content/HttpClient.h"
#include "ui/BrowserPane.h"
#include "ui/ClickableImage.h"
#include "ui/DesktopServices.h"
#include "ui/JvTrackBar.h"
#include "ui/JvTracker.h"
#include "ui/SingleInstance.h"
#include "ui/Unit7.h"
#include "ui/WindowPlacement.h"
#include "ui/about.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

using namespace kb;
using namespace kb::test;

namespace {

class ShellTest : public ::testing::Test {
protected:
    TestServices env;
    std::unique_ptr<TForm7> form;

    void open() {
        form = std::make_unique<TForm7>(env.services());
        form->show();
    }
    QList<TAboutForm*> visibleAbouts() const {
        QList<TAboutForm*> out;
        for (TAboutForm* a : form->findChildren<TAboutForm*>())
            if (a->isVisible())
                out << a;
        return out;
    }
};

TEST_F(ShellTest, WindowHasFixedClientAreaCaptionAndNoMaximiseBox) {
    open();
    EXPECT_EQ(form->centralWidget()->size(), QSize(794, 558));
    EXPECT_EQ(form->minimumSize(), form->maximumSize()) << "the window must not be resizable";
    EXPECT_FALSE(form->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(form->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("澜雀听力训练器-Kestrin Box  www.kestrinbox.com"));
    EXPECT_TRUE(env.boxes.errors.isEmpty()) << env.boxes.errors.join(u'\n').toStdString();
}

TEST_F(ShellTest, ControlsStartWhereAndHowTheFormPutsThem) {
    open();
    struct Row {
        const char* name;
        QRect geometry;
        const char* text;
        bool enabled;
        bool visible;
    };
    const Row rows[] = {
        {"Panel1", {552, -1, 255, 569}, nullptr, true, true},
        {"Image3", {7, 5, 226, 24}, nullptr, true, true},
        {"TreeView1", {7, 30, 226, 300}, nullptr, false, true},
        {"Image2", {8, 336, 226, 25}, nullptr, true, true},
        {"WebBrowser2", {8, 360, 226, 150}, nullptr, true, true},
        {"Image1", {0, 522, 242, 31}, nullptr, true, true},
        {"Panel2", {-7, -4, 553, 576}, nullptr, true, true},
        {"WebBrowser1", {12, 8, 541, 425}, nullptr, true, true},
        {"TrackBar1", {7, 468, 528, 31}, nullptr, false, true},
        {"JvXPProgressBar1", {16, 468, 519, 15}, nullptr, true, false},
        {"PlayButton", {16, 505, 75, 25}, "播放", false, true},
        {"StopButton", {108, 505, 75, 25}, "停止", false, true},
        {"AButton", {201, 505, 40, 25}, "A", false, true},
        {"BButton", {267, 505, 40, 25}, "B", false, true},
        {"ClearABButton", {329, 505, 75, 25}, "清除AB", false, true},
        {"Image4", {20, 536, 16, 15}, nullptr, true, true},
        {"JvTracker1", {35, 538, 162, 11}, nullptr, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto* w = form->findChild<QWidget*>(QLatin1String(row.name));
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->geometry(), row.geometry);
        EXPECT_EQ(w->isEnabled(), row.enabled);
        EXPECT_EQ(w->isVisible(), row.visible);
        if (row.text) {
            EXPECT_EQ(qobject_cast<QPushButton*>(w)->text(), QString::fromUtf8(row.text));
        }
    }
    for (const char* name : {"Label1", "Label2"}) {
        auto* label = form->findChild<QLabel*>(QLatin1String(name));
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(label->text().isEmpty()) << name;
    }
    EXPECT_EQ(form->Label1->pos(), QPoint(24, 449));
    EXPECT_EQ(form->Label2->pos(), QPoint(434, 449));
    ASSERT_EQ(form->TreeView1->topLevelItemCount(), 1);
    EXPECT_EQ(form->TreeView1->topLevelItem(0)->text(0), QStringLiteral("正在加载列表...."));
    EXPECT_EQ(form->TreeView1->topLevelItem(0)->childCount(), 0);
    EXPECT_EQ(form->TreeView1->indentation(), 19);
    for (const QLabel* picture :
         std::initializer_list<const QLabel*>{form->Image3, form->Image2, form->Image4, form->Image1})
        EXPECT_FALSE(picture->pixmap().isNull()) << picture->objectName().toStdString();
    EXPECT_FALSE(form->Timer1->isActive());
    EXPECT_FALSE(form->Timer2->isActive());
    EXPECT_EQ(form->playState, psIdle);
    EXPECT_EQ(form->appVersion, QStringLiteral("0.1.0.0"));
    EXPECT_EQ(form->HTTP->userAgent(), "Kestrin Box/0.1.0.0");
    EXPECT_EQ(form->appPath, env.folder.path());
}

TEST_F(ShellTest, ARefreshedPageInTheDataFolderWinsOverTheShippedOne) {
    const QString refreshed = env.dataFile(QStringLiteral("resources/pages/commands/boxnews.html"));
    QDir().mkpath(QFileInfo(refreshed).absolutePath());
    QFile f(refreshed);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<html><head><title>new</title></head></html>");
    f.close();
    open();
    EXPECT_EQ(form->WebBrowser2->currentFile(), refreshed);
    EXPECT_EQ(form->WebBrowser1->currentFile(),
              env.folder.file(QStringLiteral("resources/pages/commands/indexloading.html")));
}

TEST_F(ShellTest, StartPagesLoadFromTheProgramFolder) {
    open();
    const QUrl index =
        QUrl::fromLocalFile(env.folder.file(QStringLiteral("resources/pages/commands/indexloading.html")));
    const QUrl news =
        QUrl::fromLocalFile(env.folder.file(QStringLiteral("resources/pages/commands/boxnews.html")));
    EXPECT_TRUE(
        waitFor([&] { return form->WebBrowser1->url() == index && form->WebBrowser2->url() == news; }));
    EXPECT_TRUE(waitFor([&] { return form->WebBrowser1->title() == QStringLiteral("正在加载"); }))
        << form->WebBrowser1->title().toStdString();
}

TEST_F(ShellTest, MissingLogoIsReportedAndStartUpGoesOn) {
    QFile::remove(env.folder.file(QStringLiteral("libs/images/top-logo.gif")));
    open();
    ASSERT_EQ(env.boxes.errors.size(), 1);
    EXPECT_TRUE(env.boxes.errors.first().startsWith(QStringLiteral("Cannot open file \"")))
        << env.boxes.errors.first().toStdString();
    EXPECT_TRUE(form->Label1->text().isEmpty()) << "the steps after the logo still ran";
    EXPECT_EQ(form->HTTP->userAgent(), "Kestrin Box/0.1.0.0");
    EXPECT_EQ(form->WebBrowser1->currentFile(),
              env.folder.file(QStringLiteral("resources/pages/commands/indexloading.html")));
    EXPECT_EQ(form->WebBrowser2->currentFile(),
              env.folder.file(QStringLiteral("resources/pages/commands/boxnews.html")));
}

TEST_F(ShellTest, AboutOpensANewWindowEachTime) {
    open();
    form->menuAbout->trigger();
    form->menuAbout->trigger();
    const QList<TAboutForm*> abouts = visibleAbouts();
    ASSERT_EQ(abouts.size(), 2);
    EXPECT_NE(abouts[0], abouts[1]);
    EXPECT_EQ(abouts[0]->windowTitle(), QStringLiteral("关于"));
    EXPECT_EQ(abouts[0]->size(), QSize(342, 173));
    EXPECT_FALSE(abouts[0]->Image1->pixmap().isNull());
    QTest::mouseClick(abouts[0]->CloseButton, Qt::LeftButton);
    EXPECT_FALSE(abouts[0]->isVisible());
    EXPECT_EQ(form->findChildren<TAboutForm*>().size(), 2) << "closing only hides the window";
}

TEST_F(ShellTest, AboutFindsItsLogoWhateverTheCurrentFolder) {
    open();
    const QString before = QDir::currentPath();
    QTemporaryDir elsewhere;
    QDir::setCurrent(elsewhere.path());
    form->menuAbout->trigger();
    QDir::setCurrent(before);
    EXPECT_TRUE(env.boxes.errors.isEmpty()) << env.boxes.errors.join(u'\n').toStdString();
    ASSERT_EQ(visibleAbouts().size(), 1);
    EXPECT_FALSE(visibleAbouts().first()->Image1->pixmap().isNull());
}

TEST_F(ShellTest, WebSiteOpensFromHelpMenuLogoAndAboutLink) {
    open();
    form->onlineHelp->trigger();
    QTest::mouseClick(form->Image1, Qt::LeftButton, {}, QPoint(10, 10));
    form->menuAbout->trigger();
    emit visibleAbouts().first()->JvHTLabel1->linkActivated(QStringLiteral("http://www.kestrinbox.com/"));
    ASSERT_EQ(env.launcher.openedUrls.size(), 3u);
    for (const QUrl& url : env.launcher.openedUrls)
        EXPECT_EQ(url, QUrl(QStringLiteral("http://www.kestrinbox.com/")));
}

TEST_F(ShellTest, ExitClosesTheWindow) {
    open();
    ASSERT_TRUE(form->isVisible());
    form->menuExit->trigger();
    EXPECT_FALSE(form->isVisible());
}

// A second start for the same data folder hands over to the copy that runs and ends.
TEST(SingleInstance, ASecondStartRaisesTheRunningWindowAndExits) {
    QTemporaryDir root;
    const AppFolders folders = AppFolders::under(QStringLiteral("/nonexistent"), root.path());
    ASSERT_TRUE(folders.makeWritableFolders());
    SingleInstance running(folders.data);
    ASSERT_TRUE(running.claim());
    QWidget window;
    QObject::connect(&running, &SingleInstance::activationRequested, &window, [&] { bringToFront(window); });
    window.showMinimized();
    QSignalSpy activations(&running, &SingleInstance::activationRequested);

    QProcess second;
    second.start(QStringLiteral(KB_PROGRAM),
                 {QStringLiteral("--data-dir"), root.path(), QStringLiteral("--server"),
                  QStringLiteral("http://127.0.0.1:9")});
    ASSERT_TRUE(waitFor([&] { return second.state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    EXPECT_EQ(activations.count(), 1);
    EXPECT_FALSE(window.windowState() & Qt::WindowMinimized);

    // Another data folder is another learner's copy: it may run beside this one.
    const AppFolders otherFolders =
        AppFolders::under(QStringLiteral("/nonexistent"), root.path() + QStringLiteral("/b"));
    ASSERT_TRUE(otherFolders.makeWritableFolders());
    SingleInstance other(otherFolders.data);
    EXPECT_TRUE(other.claim());
}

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

TEST(WindowPlacement, CentresAndTruncatesTowardZero) {
    EXPECT_EQ(centredOnScreen({800, 600}, {1920, 1080}), QPoint(560, 240));
    EXPECT_EQ(centredOnScreen({801, 601}, {1920, 1080}), QPoint(559, 239));
    EXPECT_EQ(centredOnScreen({900, 700}, {800, 600}), QPoint(-50, -50));
    EXPECT_EQ(centredOnScreen({801, 601}, {800, 600}), QPoint(0, 0)); // -0.5 truncates to 0
}

} // namespace
