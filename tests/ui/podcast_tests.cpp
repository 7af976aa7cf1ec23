/*
 * Exercises podcast feeds end to end through the main window against a LoopbackServer. PodcastTest
 * writes a spoken-tones WAV in SetUp. route() answers feed, audio and transcript paths from the
 * fixture's fields, holding the mutex while it reads feed and offline; any other path gets 404.
 * Tests add feeds by address, through the services' feed list, or by importing OPML in the
 * settings dialog. They read the catalogue tree back through captions and open episodes through
 * the WindowDriver.
 */
#include "UiTestSupport.h"

#include "LessonServer.h"

#include "audio/AudioPlayer.h"
#include "content/TlsContext.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestPki.h"
#include "ui/ArticleController.h"
#include "ui/BrowserPane.h"
#include "ui/MainWindow.h"
#include "ui/PlaybackController.h"
#include "ui/SentenceController.h"
#include "ui/SettingsDialog.h"
#include "content/Opml.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QLabel>
#include <QTreeView>

#include <gtest/gtest.h>

#include <mutex>

using namespace kb;
using namespace kb::test;

namespace {

// A podcast's feed in the shape the big hosting sites write: RSS 2.0 with the iTunes and the
// podcast namespaces, a transcript beside one episode's audio.
std::string feedText(const std::string& base, const std::string& enclosureBase) {
    // base fills the channel link and the transcript address, and enclosureBase the audio, so a
    // test can put the audio on another server than the feed. The newer item carries markup notes
    // and a transcript; the older one carries neither.
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0" xmlns:itunes="http://www.itunes.com/dtds/podcast-1.0.dtd"
     xmlns:podcast="https://podcastindex.org/namespace/1.0">
<channel>
  <title>Slow &amp; Clear English</title>
  <link>)" +
           base + R"(/</link>
  <item>
    <title>Two short tones</title>
    <guid isPermaLink="false">episode-2</guid>
    <pubDate>Sat, 12 Dec 2026 08:00:00 +0000</pubDate>
    <description><![CDATA[<p>Notes with <b>markup</b> for <i>two</i> tones.</p>]]></description>
    <enclosure url=")" +
           enclosureBase + R"(/ep2.wav" type="audio/wav" length="1000"/>
    <podcast:transcript url=")" +
           base + R"(/ep2.srt" type="application/x-subrip"/>
  </item>
  <item>
    <title>An older one</title>
    <guid>episode-1</guid>
    <pubDate>Mon, 3 Nov 2025 08:00:00 GMT</pubDate>
    <enclosure url=")" +
           enclosureBase + R"(/ep1.wav" type="audio/wav"/>
  </item>
</channel>
</rss>
)";
}

// A Chinese show as Chinese hosts serve it: UTF-8 without a declared encoding, the iTunes
// prefix used without its declaration, blank lines before the declaration, audio named
// relative to the feed.
const std::string kChineseFeed = R"(

<?xml version="1.0"?>
<rss version="2.0"><channel><title>每日英语听力：慢速</title><itunes:author>主播</itunes:author>
<item><title>第二课：I’ve got two tones</title><pubDate>Sat, 12 Dec 2026 08:00:00 +0800</pubDate>
<enclosure url="audio/ep2.wav" type="audio/wav"/></item>
</channel></rss>)";

// A feed with show notes but nothing to listen to.
const std::string kSilentFeed = R"(<rss version="2.0"><channel><title>Blog</title>
<item><title>Text only</title><link>https://blog.example/1</link></item></channel></rss>)";

// Two cues with CRLF line ends. The two sentences expected after the download come from here.
const std::string kSrt = "1\r\n00:00:00,350 --> 00:00:01,950\r\nOne.\r\n\r\n2\r\n00:00:02,600 --> "
                         "00:00:03,800\r\nTwo.\r\n";

class PodcastTest : public ::testing::Test {
protected:
    TestServices env;
    // Guards feed and offline while route()'s handler reads them and a test changes them.
    std::mutex mutex;
    std::string feed;
    QByteArray wav;
    std::unique_ptr<LoopbackServer> server;
    // When set, the Chinese feed's path answers 404, so a window must fall back on the copy it
    // kept.
    bool offline = false;

    void SetUp() override {
        const QString tones = env.userFolder.filePath(QStringLiteral("tones.wav"));
        // The bytes are kept in wav, both to serve and to compare the downloaded files against.
        writeToneStretchesWav(tones.toStdString(), kSpokenTones);
        wav = fileBytes(tones);
    }
    LoopbackServer::Handler route() {
        return LoopbackServer::route([this](const std::string& target) {
            std::lock_guard lock(mutex);
            if (target == "/feed.xml")
                return LoopbackServer::response("HTTP/1.1 200 OK", feed);
            if (target == "/shows/chinese.xml" && !offline)
                return LoopbackServer::response("HTTP/1.1 200 OK", kChineseFeed,
                                                {"Content-Type: application/rss+xml; charset=UTF-8"});
            if (target == "/silent.xml")
                return LoopbackServer::response("HTTP/1.1 200 OK", kSilentFeed);
            // The third path is the Chinese feed's relative audio/ep2.wav resolved against
            // /shows/chinese.xml.
            if (target == "/ep2.wav" || target == "/ep1.wav" || target == "/shows/audio/ep2.wav")
                return LoopbackServer::response("HTTP/1.1 200 OK",
                                                std::string_view(wav.constData(), std::size_t(wav.size())));
            if (target == "/ep2.srt")
                return LoopbackServer::response("HTTP/1.1 200 OK", kSrt);
            return LoopbackServer::response("HTTP/1.1 404 Not Found", "");
        });
    }
    // Depth first, reading column 0 only, two spaces of indent per level. A year row "2026" is
    // followed by its episodes as "  2026-12-12  Two short tones".
    static QStringList captions(const QAbstractItemModel& model, const QModelIndex& parent = {}) {
        QStringList out;
        for (int row = 0; row < model.rowCount(parent); ++row) {
            const QModelIndex index = model.index(row, 0, parent);
            out << index.data().toString();
            for (const QString& below : captions(model, index))
                out << QStringLiteral("  ") + below;
        }
        return out;
    }
};

// Added by its address, the feed is a branch of the catalogue: its episodes by year, newest first.
// An episode opens with its show notes as the page, its audio downloads, and the transcript the
// feed names gives its sentences.
TEST_F(PodcastTest, EpisodesAreArticlesWhoseAudioDownloadsWithTheFeedsTranscript) {
    // The server is made first, because the feed's addresses need its port.
    server = std::make_unique<LoopbackServer>(route());
    feed = feedText(server->url(""), server->url(""));
    MainWindow window(env.services());
    window.show();
    WindowDriver ui(window);
    window.addPodcastFeed(QString::fromStdString(server->url("/feed.xml")));
    const QStringList expected{QStringLiteral("2026"), QStringLiteral("  2026-12-12  Two short tones"),
                               QStringLiteral("2025"), QStringLiteral("  2025-11-03  An older one")};
    ASSERT_TRUE(waitFor([&] { return captions(*ui.tree.model()) == expected; }, 10000))
        << captions(*ui.tree.model()).join(u'|').toStdString() << ui.status.text().toStdString();

    ui.doubleClickArticle(QStringLiteral("2026-12-12  Two short tones"));
    // With the audio not yet on disk, opening the episode leaves playback needing a download.
    ASSERT_TRUE(waitFor([&] { return ui.playback.playState() == PlayState::NeedDownload; }))
        << ui.status.text().toStdString();
    const QByteArray page = fileBytes(ui.articleView.currentFile());
    EXPECT_TRUE(page.contains("<h1>Two short tones</h1>")) << page.toStdString();
    // The XML's &amp; parses to "Slow & Clear English", and the page must escape it again.
    EXPECT_TRUE(page.contains("Slow &amp; Clear English")) << "the feed's title is text, escaped";
    // The CDATA notes reach the page as markup, not as escaped text.
    EXPECT_TRUE(page.contains("<b>markup</b>")) << "the show notes are the page";
    ui.click(ui.playButton);
    // Play starts the download, and playback returns to Idle once the file is in place.
    ASSERT_TRUE(waitFor([&] { return ui.playback.playState() == PlayState::Idle; }, 10000))
        << env.boxes.errors.join(u'\n').toStdString();
    EXPECT_EQ(fileBytes(ui.playback.audioPath()), wav);
    auto& sentences = *window.findChild<SentenceController*>();
    // Two sentences, one for each cue in kSrt, named by the feed's podcast:transcript element.
    EXPECT_TRUE(waitFor([&] { return sentences.hasTranscript() && sentences.sentences().size() == 2; }))
        << "the transcript the feed names";
    EXPECT_TRUE(env.boxes.errors.isEmpty()) << env.boxes.errors.join(u'\n').toStdString();
}

// Behind an https feed, audio over plain http is refused like any other address; a feed far
// larger than any real one is refused with a clear message.
TEST_F(PodcastTest, AnHttpEnclosureUnderAnHttpsFeedAndAnEndlessFeedAreRefused) {
    // Static, so the PKI is created once, on the first run of this test.
    static const TestPki pki;
    const ServerIdentity identity = pki.issueServer({}, {"127.0.0.1"});
    TempDir keys;
    pki.writeCaFile(keys / "ca.pem");
    // Trusts the test CA, so the https feed itself loads.
    env.tls = TlsContext::create(keys / "ca.pem");
    // A plain http server with the same routes, to serve the enclosures and later the oversized
    // feed.
    LoopbackServer plain(route());
    server = std::make_unique<LoopbackServer>(
        route(), TlsServerOptions{identity.certificatePem, identity.privateKeyPem});
    // The feed and its links are on https, its enclosures on plain http.
    feed = feedText(server->url(""), plain.url(""));
    MainWindow window(env.services());
    window.show();
    WindowDriver ui(window);
    window.addPodcastFeed(QString::fromStdString(server->url("/feed.xml")));
    ASSERT_TRUE(
        waitFor([&] { return ui.findItem(QStringLiteral("2026-12-12  Two short tones")).isValid(); }, 10000))
        << ui.status.text().toStdString();
    ASSERT_TRUE(ui.waitForCatalogue());
    ui.doubleClickArticle(QStringLiteral("2026-12-12  Two short tones"));
    // The refusal shows in the status bar and is matched against the exact text.
    EXPECT_TRUE(waitFor([&] {
        return ui.status.text() == QStringLiteral("服务器给出的音频地址不安全，已拒绝");
    })) << ui.status.text().toStdString();
    // The episode never reaches NeedDownload, so its audio address was not taken up.
    EXPECT_NE(ui.playback.playState(), PlayState::NeedDownload);

    {
        std::lock_guard lock(mutex);
        // 50 MiB of spaces, set under the lock because the handler reads feed on the server's
        // side.
        feed.assign(50 * 1024 * 1024, ' ');
    }
    // Fetched from the plain server, whose /feed.xml now returns the 50 MiB body; the wait allows
    // 20 s for it.
    window.addPodcastFeed(QString::fromStdString(plain.url("/feed.xml")));
    EXPECT_TRUE(waitFor(
        [&] { return ui.status.text().contains(QString::fromStdString(plain.url("/feed.xml"))); }, 20000))
        << ui.status.text().toStdString();
    // The message must both name the address and say the feed is too big.
    EXPECT_TRUE(ui.status.text().contains(QStringLiteral("太大"))) << ui.status.text().toStdString();
}

// A Chinese feed given on the command line shows its Chinese titles, its relative audio
// downloads, and the next start without the host reads the same from the kept copy. A feed
// with nothing to listen to says so.
TEST_F(PodcastTest, AChineseFeedForTheRunReadsAsItsHostMeantItAndAFeedWithoutAudioSaysSo) {
    server = std::make_unique<LoopbackServer>(route());
    const QString address = QString::fromStdString(server->url("/shows/chinese.xml"));
    const QStringList expected{QStringLiteral("2026"),
                               QStringLiteral("  2026-12-12  第二课：I’ve got two tones")};
    {
        AppServices services = env.services();
        // Passes the feed as the command-line list would, instead of through addPodcastFeed.
        services.feeds = {address};
        MainWindow window(services);
        window.show();
        WindowDriver ui(window);
        ASSERT_TRUE(waitFor([&] { return captions(*ui.tree.model()) == expected; }, 10000))
            << captions(*ui.tree.model()).join(u'|').toStdString() << ui.status.text().toStdString();
        ui.doubleClickArticle(QStringLiteral("2026-12-12  第二课：I’ve got two tones"));
        ASSERT_TRUE(waitFor([&] { return ui.playback.playState() == PlayState::NeedDownload; }))
            << ui.status.text().toStdString();
        ui.click(ui.playButton);
        ASSERT_TRUE(waitFor([&] { return ui.playback.playState() == PlayState::Idle; }, 10000))
            << env.boxes.errors.join(u'\n').toStdString();
        EXPECT_EQ(fileBytes(ui.playback.audioPath()), wav);

        // This feed has an item with a link but no enclosure, so there is nothing to listen to.
        window.addPodcastFeed(QString::fromStdString(server->url("/silent.xml")));
        EXPECT_TRUE(waitFor(
            [&] { return ui.status.text().contains(QStringLiteral("这个订阅里没有可听的节目")); }, 10000))
            << ui.status.text().toStdString();
    }
    // The first window has been destroyed with its scope. From here the host answers 404 for the
    // Chinese feed.
    offline = true;
    AppServices services = env.services();
    services.feeds = {address};
    MainWindow window(services);
    window.show();
    WindowDriver ui(window);
    // Only the episode line, trimmed of its indent, is looked for anywhere in the joined tree,
    // since it can come only from the kept copy.
    EXPECT_TRUE(waitFor(
        [&] { return captions(*ui.tree.model()).join(u'|').contains(expected.back().trimmed()); }, 10000))
        << captions(*ui.tree.model()).join(u'|').toStdString();
    EXPECT_TRUE(env.boxes.errors.isEmpty()) << env.boxes.errors.join(u'\n').toStdString();
}

// A subscription list from another app joins the feeds on OK; the list written out names each
// feed as it calls itself, and a file that is no list says so on the page.
TEST_F(PodcastTest, SubscriptionListsGoInAndOutAsOpml) {
    server = std::make_unique<LoopbackServer>(route());
    feed = feedText(server->url(""), server->url(""));
    // The rss outlines sit inside a folder outline, and their text names ("Slow" and a Chinese
    // one) differ from the feeds' own titles.
    const QString imported = env.userFolder.filePath(QStringLiteral("from-another-app.opml"));
    {
        QFile file(imported);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QString::fromStdString(R"(<?xml version="1.0" encoding="UTF-8"?>
<opml version="2.0"><head><title>Exported</title></head><body><outline text="Listening">
<outline type="rss" text="Slow" xmlUrl=")" +
                                          server->url("/feed.xml") + R"("/>
<outline type="rss" text="每日英语听力" xmlUrl=")" +
                                          server->url("/shows/chinese.xml") + R"("/>
</outline></body></opml>)")
                       .toUtf8());
    }
    MainWindow window(env.services());
    window.show();
    WindowDriver ui(window);
    // part<T> finds a child of the given type by its object name.
    part<QAction>(window, "actionSettings").trigger();
    auto& dialog = part<SettingsDialog>(window, "settingsDialog");
    auto& message = part<QLabel>(dialog, "sourcesMessage");
    auto& feeds = part<QListWidget>(dialog, "podcastFeeds");

    // A missing file is reported in the dialog's message, naming the file.
    dialog.importOpml(env.userFolder.filePath(QStringLiteral("no-such.opml")));
    EXPECT_TRUE(message.isVisible() && message.text().contains(QStringLiteral("no-such.opml")))
        << message.text().toStdString();
    dialog.importOpml(imported);
    // Both rss outlines become entries, although they are nested one level down.
    ASSERT_EQ(feeds.count(), 2) << message.text().toStdString();
    EXPECT_TRUE(message.text().contains(u'2')) << message.text().toStdString();
    // OK applies the list, so the catalogue must come to show episodes from both feeds.
    part<QDialogButtonBox>(dialog, "settingsButtons").button(QDialogButtonBox::Ok)->click();
    ASSERT_TRUE(waitFor(
        [&] {
            const QString all = captions(*ui.tree.model()).join(u'|');
            return all.contains(QStringLiteral("Two short tones")) && all.contains(QStringLiteral("第二课"));
        },
        10000))
        << captions(*ui.tree.model()).join(u'|').toStdString();

    // The dialog is opened again to export the list as it now stands.
    part<QAction>(window, "actionSettings").trigger();
    const QString exported = env.userFolder.filePath(QStringLiteral("mine.opml"));
    dialog.exportOpml(exported);
    std::string got;
    // Export names each feed by the channel title its own feed gives, not by the text from the
    // imported file, in the order of the import.
    for (const OpmlFeed& each : readOpmlFile(exported.toStdString()))
        got += each.title + " | " + each.url + "\n";
    EXPECT_EQ(got, "Slow & Clear English | " + server->url("/feed.xml") + "\n每日英语听力：慢速 | " +
                       server->url("/shows/chinese.xml") + "\n");
}

} // namespace
