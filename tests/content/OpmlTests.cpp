// Subscription lists as podcast apps export them, written for these tests in the shapes those
// exports take: folders of outlines, OPML 1.0 and 2.0, titles in text or title.
#include "content/ContentError.h"
#include "content/Opml.h"

#include <string>

#include <gtest/gtest.h>

namespace kb {
namespace {

std::string describe(const std::vector<OpmlFeed>& feeds) {
    std::string out;
    for (const OpmlFeed& feed : feeds)
        out += feed.title + " | " + feed.url + "\n";
    return out;
}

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
         "<?xml version=\"1.0\" encoding=\"GB2312\"?><opml version=\"1.0\"><body><outline text=\"\xC3\xBF\xC8\xD5\" "
         "xmlUrl=\"https://cn.example/a.xml\"/></body></opml>",
         "每日 | https://cn.example/a.xml\n"},
        {"an empty list", "<opml version=\"2.0\"><head/><body/></opml>", ""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(describe(readOpml(row.bytes)), row.expected) << row.name;
}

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
            ADD_FAILURE() << row.name << ": read";
        } catch (const ContentError& e) {
            EXPECT_EQ(e.kind(), ContentError::Kind::SubscriptionListUnreadable) << row.name;
            EXPECT_EQ(e.feedFault(), row.fault) << row.name << ": " << e.what();
        }
    }
}

// What is written reads back the same, whatever the titles hold.
TEST(Opml, WrittenListsReadBackAsTheyWere) {
    const std::vector<OpmlFeed> feeds = {
        {"Tom & Jerry's <\"best\"> 英语", "https://feeds.example/a.xml?x=1&y=2"},
        {"Two\nlines\tand a bell\a", "http://feeds.example/b"},
        {"", "https://feeds.example/untitled"},
    };
    const std::string written = writeOpml(feeds, "澜雀 & co", 1765000000);
    EXPECT_NE(written.find("<opml version=\"2.0\">"), std::string::npos) << written;
    EXPECT_NE(written.find("<dateCreated>"), std::string::npos) << written;
    EXPECT_EQ(describe(readOpml(written)),
              "Tom & Jerry's <\"best\"> 英语 | https://feeds.example/a.xml?x=1&y=2\n"
              "Two\nlines\tand a bell | http://feeds.example/b\n"
              "https://feeds.example/untitled | https://feeds.example/untitled\n");
}

} // namespace
} // namespace kb
