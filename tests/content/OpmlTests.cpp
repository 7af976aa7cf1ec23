// Subscription lists as podcast apps export them, written for these tests in the shapes those
// exports take: folders of outlines, OPML 1.0 and 2.0, titles in text or title.
#include "content/ContentError.h"
#include "content/Opml.h"
#include "tests/support/IndependentReader.h"
#include "tests/support/TempDir.h"

#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kb {
namespace {

// Flattens the feeds into one "title | url" line each, so a single string comparison checks order,
// titles and addresses together; an empty list gives "".
std::string describe(const std::vector<OpmlFeed>& feeds) {
    std::string out;
    for (const OpmlFeed& feed : feeds)
        out += feed.title + " | " + feed.url + "\n";
    return out;
}

// The rows expect that folders, nested ones too, are flattened in document order, that entities
// are decoded and title wins over text, that a repeated xmlUrl keeps only its first outline, that
// a non-web scheme is dropped, that an outline carrying only url is left out, and that spaces
// around an address are trimmed while a missing title stays empty.
TEST(Opml, ReadsTheListsPodcastAppsExport) {
    const struct {
        const char* name;
        std::string bytes;
        std::string expected;
    } rows[] = {
        {"OPML 2.0 with a folder, titles in text or title",
         R"(<?xml version="1.0" encoding="utf-8"?>
<opml version="2.0"><head><title>Subscriptions</title></head><body>
  <outline text="English">
    <outline type="rss" text="Slow &amp; Clear" xmlUrl="https://feeds.example/slow.xml" htmlUrl="https://slow.example/"/>
    <outline text="Nested"><outline type="rss" title="每日英语听力" text="ignored" xmlUrl="http://cn.example/feed"/></outline>
  </outline>
  <outline type="rss" text="Twice" xmlUrl="https://feeds.example/slow.xml"/>
  <outline type="rss" text="Not the web" xmlUrl="file:///etc/passwd"/>
  <outline type="link" text="A page" url="https://blog.example/"/>
  <outline type="rss" xmlUrl="  https://untitled.example/rss  "/>
</body></opml>)",
         "Slow & Clear | https://feeds.example/slow.xml\n每日英语听力 | http://cn.example/feed\n"
         " | https://untitled.example/rss\n"},
        {"OPML 1.0 in GB2312",
         "<?xml version=\"1.0\" encoding=\"GB2312\"?><opml version=\"1.0\"><body><outline "
         "text=\"\xC3\xBF\xC8\xD5\" "
         "xmlUrl=\"https://cn.example/a.xml\"/></body></opml>",
         "每日 | https://cn.example/a.xml\n"},
        {"an empty list", "<opml version=\"2.0\"><head/><body/></opml>", ""},
    };
    // All rows share one test, so each check prints its row name to show which one failed.
    for (const auto& row : rows)
        EXPECT_EQ(describe(readOpml(row.bytes)), row.expected) << row.name;
}

// Every refusal has the same kind, SubscriptionListUnreadable, and only feedFault tells the cases
// apart; the oversized row is nothing but spaces, so its TooLarge result shows that size is judged
// before any parsing.
TEST(Opml, RefusesWhatIsNoSubscriptionList) {
    using Fault = ContentError::FeedFault;
    const struct {
        const char* name;
        std::string bytes;
        Fault fault;
    } rows[] = {
        {"a feed", "<rss version=\"2.0\"><channel/></rss>", Fault::OtherDocument},
        {"broken", "<opml><body><outline text=\"a\"></body></opml>", Fault::BrokenXml},
        {"no XML", "{\"feeds\": []}", Fault::NotXml},
        {"too large", std::string(kMaxOpmlBytes + 1, ' '), Fault::TooLarge},
    };
    for (const auto& row : rows) {
        try {
            readOpml(row.bytes);
            // Reached only when readOpml returns; an exception of another type escapes the catch
            // and fails the test.
            ADD_FAILURE() << row.name << ": read";
        } catch (const ContentError& e) {
            EXPECT_EQ(e.kind(), ContentError::Kind::SubscriptionListUnreadable) << row.name;
            EXPECT_EQ(e.feedFault(), row.fault) << row.name << ": " << e.what();
        }
    }
}

// What is written reads back the same, whatever the titles hold: here, and in the OPML reader
// tools/setup.sh installs (tools/readers), as another app would import it.
TEST(Opml, WrittenListsReadBackAsTheyWereHereAndElsewhere) {
    // The titles hold XML-special characters, quotes, CJK text, a newline, a tab and a bell
    // control character, and one title is empty, so escaping is exercised on every kind of
    // character.
    const std::vector<OpmlFeed> feeds = {
        {"Tom & Jerry's <\"best\"> 英语", "https://feeds.example/a.xml?x=1&y=2"},
        {"Two\nlines\tand a bell\a", "http://feeds.example/b"},
        {"", "https://feeds.example/untitled"},
    };
    const std::string written = writeOpml(feeds, "澜雀 & co", 1765000000);
    // On the way back the bell is gone while the newline and tab survive, and the empty title
    // comes back as the feed's own URL, which shows the writer fills it in.
    EXPECT_EQ(describe(readOpml(written)),
              "Tom & Jerry's <\"best\"> 英语 | https://feeds.example/a.xml?x=1&y=2\n"
              "Two\nlines\tand a bell | http://feeds.example/b\n"
              "https://feeds.example/untitled | https://feeds.example/untitled\n");

    // The same written text also goes to a separate reader script through a file, so the output
    // must parse outside this code too.
    test::TempDir dir;
    const std::filesystem::path file = dir / "subscriptions.opml";
    std::ofstream(file, std::ios::binary) << written;
    const test::ReaderRun run = test::runIndependentReader("read-opml.mjs", file);
    // The message lists what each nonzero exit code means, so a missing tool is not mistaken for
    // bad output.
    ASSERT_EQ(run.exitCode, 0) << run.command
                               << "\n(127: no node; 1: no reader, run tools/setup.sh; 124: timed out)\n"
                               << run.output;
    const nlohmann::json read = nlohmann::json::parse(run.output);
    EXPECT_EQ(read.at("title"), "澜雀 & co");
    // The seconds passed to writeOpml must come back as an ISO UTC time with milliseconds.
    EXPECT_EQ(read.at("dateCreated"), "2025-12-06T05:46:40.000Z");
    ASSERT_EQ(read.at("feeds").size(), feeds.size()) << run.output;
    const char* titles[] = {"Tom & Jerry's <\"best\"> 英语", "Two\nlines\tand a bell",
                            "https://feeds.example/untitled"};
    // Feeds must read back in the order written, each with both title and text set to the title
    // and type rss.
    for (std::size_t i = 0; i < feeds.size(); ++i) {
        const nlohmann::json& feed = read.at("feeds").at(i);
        EXPECT_EQ(feed.at("xmlUrl"), feeds[i].url);
        EXPECT_EQ(feed.at("title"), titles[i]);
        EXPECT_EQ(feed.at("text"), titles[i]);
        EXPECT_EQ(feed.at("type"), "rss");
    }
}

} // namespace
} // namespace kb
