#include "UiTestSupport.h"

#include "tests/support/LoopbackServer.h"
#include "ui/ArticleController.h"
#include "ui/BrowserPane.h"
#include "ui/DesktopServices.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

using namespace kb;
using namespace kb::test;

namespace {

// What a hostile server puts where the program shows its words: a picture that would be read
// from a file on every repaint (a FIFO froze the window, /dev/zero ate memory), a link, markup.
const char* const kHostileTexts[] = {
    "<img src=\"/dev/zero\">",
    "<a href=\"http://127.0.0.1:9/x\">click</a>",
    "<b>bold</b> &amp; <i>x</i>",
};

// The reason phrase of a failed page answer reaches the status line without a click.
TEST(HostileServer, ReasonPhrasesShowInTheStatusLineAsTyped) {
    for (const char* reason : kHostileTexts) {
        SCOPED_TRACE(reason);
        LoopbackServer server(LoopbackServer::route([reason](const std::string& target) {
            if (target == "/index.php")
                return LoopbackServer::response("HTTP/1.1 200 OK",
                                                "0|1|Daily\r\n1|1|x|Talk\r\n2|7|x|Lesson 7|\r\n");
            if (target == "/updatehtml.php")
                return LoopbackServer::response("HTTP/1.1 200 OK", "");
            return LoopbackServer::response("HTTP/1.1 404 " + std::string(reason), "");
        }));
        TestServices env;
        env.serverBase = QString::fromStdString(server.url(""));
        MainWindow window(env.services());
        window.show();
        WindowDriver ui(window);
        ASSERT_TRUE(ui.waitForCatalogue());
        ui.doubleClickArticle(QStringLiteral("Lesson 7"));
        ASSERT_TRUE(waitFor([&] { return !ui.articles.isOpening(); }));

        EXPECT_EQ(ui.status.textFormat(), Qt::PlainText);
        EXPECT_TRUE(ui.status.text().contains(QString::fromUtf8(reason))) << ui.status.text().toStdString();
        EXPECT_TRUE(env.launcher.openedUrls.empty());
    }
}

// Boxes carry download failures and server-chosen file names; the real presenter is used, and
// the box it opens is read and closed from a timer.
TEST(HostileServer, MessageBoxesShowTheirTextAsTyped) {
    QtMessagePresenter boxes;
    const std::function<void(const QString&)> shows[] = {
        [&](const QString& text) { boxes.error(text); },
        [&](const QString& text) { boxes.information(text); },
        [&](const QString& text) { boxes.confirm(text); },
    };
    for (const char* hostile : kHostileTexts) {
        for (const auto& show : shows) {
            SCOPED_TRACE(hostile);
            const QString text = QString::fromUtf8(hostile);
            Qt::TextFormat format = Qt::AutoText;
            QString shown;
            bool seen = false;
            QTimer closer;
            QObject::connect(&closer, &QTimer::timeout, [&] {
                if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                    seen = true;
                    format = box->textFormat();
                    shown = box->text();
                    box->done(QMessageBox::No);
                }
            });
            closer.start(20);
            // Ends the box even if it was never seen, so the test cannot hang.
            QTimer guard;
            guard.setSingleShot(true);
            QObject::connect(&guard, &QTimer::timeout, [] {
                if (QWidget* box = QApplication::activeModalWidget())
                    box->close();
            });
            guard.start(5000);
            show(text);
            EXPECT_TRUE(seen);
            EXPECT_EQ(format, Qt::PlainText);
            EXPECT_TRUE(shown.startsWith(text)) << shown.toStdString();
        }
    }
}

// A page from the server may jump within itself, but may not send the pane to another file on
// the disk: only the program chooses which local page is shown.
TEST(HostileServer, APageCannotSendThePaneToAnotherLocalFile) {
    QTemporaryDir dir;
    const auto write = [&](const QString& name, const QByteArray& html) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(html);
        return dir.filePath(name);
    };
    const QString elsewhere = write(QStringLiteral("elsewhere.html"), "<title>elsewhere</title>");
    const QString page = write(QStringLiteral("page.html"), "<meta http-equiv=\"refresh\" content=\"0; url=" +
                                                                QUrl::fromLocalFile(elsewhere).toEncoded() +
                                                                "\"><title>page</title><a id=\"here\">x</a>");
    RecordingLauncher launcher;
    BrowserPane pane(launcher);
    pane.show();
    QSignalSpy loads(&pane, &QWebEngineView::loadFinished);
    pane.showFile(page);
    ASSERT_TRUE(waitFor([&] { return loads.count() >= 1; }));
    // The refresh fires at once; give it time to land if it could.
    EXPECT_FALSE(waitFor([&] { return pane.title() == u"elsewhere"; }, 1500));
    EXPECT_EQ(pane.url().toLocalFile(), page);

    // The program itself may show any local page it chooses.
    pane.showFile(elsewhere);
    EXPECT_TRUE(waitFor([&] { return pane.title() == u"elsewhere"; }));
}

} // namespace
