// Podcast feeds as publishers write them. Every feed here is written for these tests; the comment
// above each names the project whose test fixture it takes its shape from.
#include "content/ContentError.h"
#include "content/FeedTime.h"
#include "content/PodcastFeed.h"
#include "content/TextCodec.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <iconv.h>

#include <gtest/gtest.h>

using namespace std::string_literals;

namespace kb {
namespace {

// Converts a UTC calendar date and time to Unix seconds, so the expected values in the rows read
// as dates. sys_days counts whole days since 1970-01-01. For example, utc(1970, 1, 2, 1) is 1 *
// 86400 + 3600 = 90000. Nothing here checks the fields, so callers pass real dates.
std::int64_t utc(int year, unsigned month, unsigned day, int hour = 0, int minute = 0, int second = 0) {
    using namespace std::chrono;
    // The chrono types are named in full because the parameters year, month and day hide them
    // inside this function.
    const sys_days date{std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day}};
    // count() is a day count of a 64-bit type, so the multiplication and the added clock seconds
    // are carried out in that width.
    return date.time_since_epoch().count() * 86400 + hour * 3600 + minute * 60 + second;
}

// Formats Unix seconds as "YYYY-MM-DDTHH:MM:SSZ" in UTC, or "-" when there is no value. Tests can
// then compare readable strings, and a missing date matches only another missing one. For example,
// 90000 gives "1970-01-02T01:00:00Z".
std::string isoDate(std::optional<std::int64_t> unixSeconds) {
    using namespace std::chrono;
    // "-" is also what describe() prints for an episode without a readable date.
    if (!unixSeconds)
        return "-";
    const sys_seconds at{seconds{*unixSeconds}};
    // floor<days> rounds toward the earlier day even for negative seconds. This keeps the
    // remainder used for the time of day between 0 and 86399 seconds.
    const year_month_day date{floor<days>(at)};
    const hh_mm_ss time{at - floor<days>(at)};
    std::array<char, 64> text{};
    // The hour, minute and second counts are cast to long to match %ld, whatever count type
    // hh_mm_ss uses. The 64-byte buffer leaves ample room for the 20 characters of a four-digit
    // year.
    std::snprintf(text.data(), text.size(), "%04d-%02u-%02uT%02ld:%02ld:%02ldZ", int(date.year()),
                  unsigned(date.month()), unsigned(date.day()), long(time.hours().count()),
                  long(time.minutes().count()), long(time.seconds().count()));
    return text.data();
}

// UTF-8 text in another encoding, as a publisher's tool would have written it.
std::string encodeAs(const std::string& utf8, const char* charset) {
    // iconv_open takes the target charset first, so this converts from UTF-8 into charset. On
    // failure it returns (iconv_t)-1, which the expectation reports along with the charset name.
    iconv_t cd = iconv_open(charset, "UTF-8");
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << charset;
    // Four output bytes per input byte, plus 16 spare, lets a single iconv call convert the whole
    // text. The unused tail is trimmed below.
    std::string out(utf8.size() * 4 + 16, '\0');
    // iconv's input parameter is a plain char** even though it only reads through it, which is why
    // the const_cast is needed.
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size();
    char* dst = out.data();
    std::size_t dstLeft = out.size();
    // iconv advances in and dst and lowers inLeft and dstLeft as it writes. It returns (size_t)-1
    // when it stops early, for example on a character the target charset cannot hold.
    EXPECT_NE(iconv(cd, &in, &inLeft, &dst, &dstLeft), static_cast<std::size_t>(-1)) << charset;
    iconv_close(cd);
    // out.size() - dstLeft is the number of bytes written. For example, "é" is 2 UTF-8 bytes, so
    // the buffer is 24 bytes. WINDOWS-1252 writes 1 byte, leaving dstLeft at 23, and the result
    // has size 1.
    out.resize(out.size() - dstLeft);
    return out;
}

// "feed title | link | image | language | description", then one line per episode:
// "id | title | link | audio type bytes | date | seconds | notes", each transcript as
// " +url|type|language|rel"; then what was left out and the damage, when there is any.
std::string describe(const PodcastFeed& feed) {
    // Fields are joined with " | ", so empty fields show as adjacent separators, as in "feed Ids |
    // |  |  | ".
    std::string out = "feed " + feed.title + " | " + feed.link + " | " + feed.imageUrl + " | " +
                      feed.language + " | " + feed.description + "\n";
    for (const PodcastEpisode& e : feed.episodes) {
        // Address, type and byte count are separated by single spaces, so an empty type shows as
        // two spaces. The expected rows show enclosureBytes and durationSeconds as -1 when
        // unknown, printed as stored.
        out += e.id + " | " + e.title + " | " + e.link + " | " + e.enclosureUrl + " " + e.enclosureType +
               " " + std::to_string(e.enclosureBytes) + " | " + isoDate(e.publishedUnixSeconds) + " | " +
               std::to_string(e.durationSeconds) + " | " + e.showNotesHtml;
        // Transcripts are appended to the episode's own line in the order the reader kept them,
        // each prefixed with " +".
        for (const PodcastTranscript& t : e.transcripts)
            out += " +" + t.url + "|" + t.type + "|" + t.language + "|" + t.rel;
        out += "\n";
    }
    const PodcastFeedSkips& s = feed.skipped;
    // This array's order fixes the order of the "skipped" lines the expected strings list. The
    // labels are the words those strings contain.
    const std::pair<const char*, std::size_t> counts[] = {
        {"past cap", s.episodesPastCap},  {"without audio", s.episodesWithoutAudio},
        {"repeated", s.repeatedEpisodes}, {"transcripts past cap", s.transcriptsPastCap},
        {"texts cut", s.textsCut},        {"addresses left out", s.addressesLeftOut}};
    for (const auto& [what, count] : counts) {
        // Zero counts print nothing, so a feed with nothing skipped ends at its last episode line.
        if (count != 0)
            out += "skipped " + std::string(what) + ": " + std::to_string(count) + "\n";
    }
    // The damage text comes last. The damaged-feed test shows it as "line N: " followed by the
    // parser's message.
    if (feed.damage)
        out += "damage " + *feed.damage + "\n";
    return out;
}

// Each row pairs a date as feeds write it with the expected Unix seconds, or nullopt when it is
// unreadable. For example, "Mon, 31 July 2017 16:00:00 PDT" is seven hours behind UTC, so 16:00
// becomes 23:00. "GMT+2" turns 07:30 into 05:30, and "-0530" turns 07:30 into 13:00. The two-digit
// years 24 and 99 read as 2024 and 1999. A wrong weekday is ignored, and a date with no time is
// midnight UTC.
TEST(FeedTime, ReadsDatesAsFeedsWriteThemAndLeavesTheRestEmpty) {
    // The rows' type is an unnamed struct, so text and expected value stay side by side in one
    // braced row.
    const struct {
        const char* text;
        std::optional<std::int64_t> unixSeconds;
    } rows[] = {
        // The slips real feeds make, in the shapes alatiera/rfc822_sanitizer collects them.
        {"Thu, 05 Aug 2016 06:00:00 -0400", utc(2016, 8, 5, 10)}, // a wrong weekday
        {"Mon, 31 July 2017 16:00:00 PDT", utc(2017, 7, 31, 23)},
        {"Wed, 20 Sep 2017 10:00:00 -0000", utc(2017, 9, 20, 10)},
        {"30 Aug 2017 1:30:00 PDT", utc(2017, 8, 30, 8, 30)},
        {"Sat, 1 Jun 24 9:05 GMT", utc(2024, 6, 1, 9, 5)},
        {"Tue, 1 Jun 99 00:00:00 UT", utc(1999, 6, 1)},
        {"Sun, 02 Jun 2024 12:00:00 EST", utc(2024, 6, 2, 17)},
        {"Tue, 5 Mar 2024 07:30:00 Z", utc(2024, 3, 5, 7, 30)},
        {"Tuesday, 05-Mar-2024 07:30:00 +01:00", utc(2024, 3, 5, 6, 30)},
        {"Tue., 05 Mar. 2024 07:30:00 GMT+2", utc(2024, 3, 5, 5, 30)},
        {"Tue, 05 Sept 2023 07:30:00 CEST", utc(2023, 9, 5, 5, 30)},
        {"Tue Mar  5 07:30:00 2024", utc(2024, 3, 5, 7, 30)},
        {"  Tue, 05 Mar 2024 07:30:00 +0000 (UTC)\n", utc(2024, 3, 5, 7, 30)},
        {"Tue, 05 Mar 2024 07:30:00+0100", utc(2024, 3, 5, 6, 30)},
        {"Tue, 05 Mar 2024", utc(2024, 3, 5)},
        {"Thu, 8 Sep 2016 10:14:16 GTM", utc(2016, 9, 8, 10, 14, 16)}, // a zone misspelt: UTC
        {"Thu, 29 Feb 2024 12:00:00 GMT", utc(2024, 2, 29, 12)},
        // Atom's RFC 3339 and the ISO 8601 forms around it.
        {"2024-03-05T07:30:00Z", utc(2024, 3, 5, 7, 30)},
        {"2024-03-05T07:30:00.123+01:00", utc(2024, 3, 5, 6, 30)},
        {"2024-03-05t07:30z", utc(2024, 3, 5, 7, 30)},
        {"2024-03-05 07:30:00", utc(2024, 3, 5, 7, 30)},
        {"2024-03-05T07:30", utc(2024, 3, 5, 7, 30)},
        {"2024-03-05T07:30:00-0530", utc(2024, 3, 5, 13)},
        {"2024-03-05", utc(2024, 3, 5)},
        // Unreadable: left empty.
        {"", std::nullopt},
        {"yesterday", std::nullopt},
        {"05/03/2024", std::nullopt},
        {"Fri, 30 Feb 2024 12:00:00 GMT", std::nullopt},
        {"Tue, 05 Foo 2024 07:30:00 GMT", std::nullopt},
        {"Tue, 05 Mar 2024 25:00:00 GMT", std::nullopt},
        {"Tue, 05 Mar 2024 07:30:00 +01:00:00", std::nullopt},
        {"Tue, 05 Mar 99999999999999999999 07:30:00 GMT", std::nullopt},
        {"2024-13-01T00:00:00Z", std::nullopt},
        {"2024-03-05T07:30:00+25:00", std::nullopt},
    };
    // Both sides pass through isoDate, so a mismatch prints two readable dates instead of two
    // second counts. The row's text is streamed into the message to name the failing row.
    for (const auto& row : rows) {
        const auto read = feedDateUnixSeconds(row.text);
        EXPECT_EQ(isoDate(read), isoDate(row.unixSeconds)) << row.text;
    }
}

// Durations come in three forms: seconds, minutes:seconds, or hours:minutes:seconds. For example,
// "12:34" is 12 * 60 + 34 = 754, and "1:02:03" is 3600 + 120 + 3 = 3723. The leading field may
// pass 59, so "90:00" is 5400. Fractions are dropped, so "3723.6" gives 3723. A later field over
// 59, four fields, a sign or unit letters all give nothing.
TEST(FeedTime, ReadsItunesDurationsInTheirForms) {
    const struct {
        const char* text;
        std::optional<std::int64_t> seconds;
    } rows[] = {
        {"754", 754},         {"12:34", 754},          {"1:02:03", 3723},      {"01:00", 60},
        {"90:00", 5400},      {"3723.6", 3723},        {" 45\n", 45},          {"1:02:03.5", 3723},
        {"", std::nullopt},   {"abc", std::nullopt},   {"1:75", std::nullopt}, {"1:2:3:4", std::nullopt},
        {"-5", std::nullopt}, {"1h 2m", std::nullopt},
    };
    // The optionals are compared directly, so nullopt matches only nullopt and any number
    // mismatches it.
    for (const auto& row : rows)
        EXPECT_EQ(feedDurationSeconds(row.text), row.seconds) << row.text;
}

TEST(PodcastFeed, ReadsFeedsInTheShapesPublishersWrite) {
    // The other rows expect the following. Atom takes published over updated, logo over icon,
    // xml:lang as the language, and the first audio rel=enclosure link over earlier picture and
    // video links. RSS without a guid takes the audio address as its id. content:encoded wins over
    // an empty description and loses the blanks around its CDATA. media:group yields its audio
    // entry over the video one. The misspelt zone "GTM" reads as UTC.
    const struct {
        const char* name;
        std::string feed;
        // In the transcript row, "/ep2.txt" and the data: address leave the list and make the
        // "addresses left out: 2". The older namespace address still counts as the podcast
        // namespace. In the entities row, plain-text fields resolve HTML entity names that XML
        // never declared, while show notes keep them as references.
        std::string expected;
    } rows[] = {
        // RSS 2.0 with itunes tags, after akeil/podfetch's tests/common.py and the shape of
        // PRX/feedzirra-podcast's etc/feeds: guid not a permalink, itunes:image beside <image>,
        // durations as HH:MM:SS and as seconds, a length of 0 for "unknown".
        {"RSS 2.0 with itunes tags",
         R"(<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0" xmlns:itunes="http://www.itunes.com/dtds/podcast-1.0.dtd" xmlns:atom="http://www.w3.org/2005/Atom">
<channel>
  <title>Harbour Lanes Weekly</title>
  <link>https://lanes.example/show</link>
  <atom:link href="https://lanes.example/feed.xml" rel="self" type="application/rss+xml"/>
  <description>Slow English from the harbour.</description>
  <language>en-gb</language>
  <image><url>https://lanes.example/small.png</url><title>Lanes</title><link>https://lanes.example/</link></image>
  <itunes:image href="https://lanes.example/cover.jpg"/>
  <itunes:category text="Education"><itunes:category text="Language Learning"/></itunes:category>
  <item>
    <title>Ropes and knots</title>
    <itunes:title>Ropes</itunes:title>
    <pubDate>Wed, 04 Sep 2024 06:00:00 +0200</pubDate>
    <description>Tying up at the quay.</description>
    <itunes:summary>Not the notes: the description comes first.</itunes:summary>
    <guid isPermaLink="false">lanes-0042</guid>
    <enclosure url="https://media.lanes.example/0042.mp3" length="17567124" type="audio/mpeg"/>
    <itunes:duration>1:02:03</itunes:duration>
    <link>https://lanes.example/42</link>
  </item>
  <item>
    <title>Gulls</title>
    <pubDate>Wed, 28 Aug 2024 06:00:00 +0200</pubDate>
    <guid>https://lanes.example/41</guid>
    <itunes:summary>Only a summary here.</itunes:summary>
    <enclosure url="https://media.lanes.example/0041.m4a" length="0" type="audio/x-m4a"/>
    <itunes:duration>754</itunes:duration>
  </item>
</channel>
</rss>)",
         "feed Harbour Lanes Weekly | https://lanes.example/show | https://lanes.example/cover.jpg | en-gb | "
         "Slow English from the harbour.\n"
         "lanes-0042 | Ropes and knots | https://lanes.example/42 | https://media.lanes.example/0042.mp3 "
         "audio/mpeg "
         "17567124 | 2024-09-04T04:00:00Z | 3723 | Tying up at the quay.\n"
         "https://lanes.example/41 | Gulls | https://lanes.example/41 | https://media.lanes.example/0041.m4a "
         "audio/x-m4a -1 | 2024-08-28T04:00:00Z | 754 | Only a summary here.\n"},

        // podcast:transcript as Podcastindex-org/podcast-namespace's example.xml and
        // docs/tags/transcript.md write it: several per episode (SRT, WebVTT, JSON), the older
        // namespace address, itunes:image as text. Namespaces go by address: "pc" is the podcast
        // namespace, and a "podcast" prefix bound elsewhere is not.
        {"podcast:transcript, several per episode",
         R"(<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0" xmlns:pc="https://podcastindex.org/namespace/1.0" xmlns:itunes="http://www.itunes.com/dtds/podcast-1.0.dtd">
<channel>
<title>Tide Tables</title>
<link>https://tides.example/</link>
<language>en-US</language>
<itunes:image>https://tides.example/art.jpg</itunes:image>
<item>
  <title>Spring tide</title>
  <guid isPermaLink="true">https://tides.example/ep2</guid>
  <link>https://tides.example/podcast/ep2</link>
  <pubDate>Thu, 08 Oct 2020 04:30:38 GMT</pubDate>
  <description>&lt;p&gt;Why the water rises.&lt;/p&gt;</description>
  <pc:transcript url="https://tides.example/ep2.srt" type="application/x-subrip" rel="captions"/>
  <pc:transcript url="https://tides.example/ep2.vtt" type="text/vtt" language="en"/>
  <pc:transcript url="https://tides.example/ep2.json" type="application/json" language="es" rel="captions"/>
  <pc:transcript url="/ep2.txt" type="text/plain"/>
  <pc:transcript url="data:text/html,hello" type="text/html"/>
  <enclosure url="https://tides.example/ep2.mp3" length="67080717" type="audio/mpeg"/>
</item>
<item xmlns:pc="https://github.com/Podcastindex-org/podcast-namespace/blob/main/docs/1.0.md" xmlns:podcast="http://elsewhere.example/ns">
  <title>Neap tide</title>
  <guid isPermaLink="true">https://tides.example/ep1</guid>
  <pubDate>Wed, 07 Oct 2020 04:30:38 GMT</pubDate>
  <pc:transcript url="https://tides.example/ep1.vtt" type="text/vtt"/>
  <podcast:transcript url="https://tides.example/not-a-transcript.vtt" type="text/vtt"/>
  <enclosure url="https://tides.example/ep1.mp3" length="71234813" type="audio/mpeg"/>
</item>
</channel>
</rss>)",
         "feed Tide Tables | https://tides.example/ | https://tides.example/art.jpg | en-US | \n"
         "https://tides.example/ep2 | Spring tide | https://tides.example/podcast/ep2 | "
         "https://tides.example/ep2.mp3 "
         "audio/mpeg 67080717 | 2020-10-08T04:30:38Z | -1 | <p>Why the water rises.</p>"
         " +https://tides.example/ep2.srt|application/x-subrip||captions"
         " +https://tides.example/ep2.vtt|text/vtt|en|"
         " +https://tides.example/ep2.json|application/json|es|captions\n"
         "https://tides.example/ep1 | Neap tide | https://tides.example/ep1 | https://tides.example/ep1.mp3 "
         "audio/mpeg 71234813 | 2020-10-07T04:30:38Z | -1 |  +https://tides.example/ep1.vtt|text/vtt||\n"
         "skipped addresses left out: 2\n"},

        // Atom with link rel="enclosure", in the shape of eqbeats/eqbeats' templates/atom-feed.tpl
        // (several enclosures per entry) and sr/atom's test/feeds/entry_link_rel_enclosure.rb:
        // audio wins over a picture and a video, XHTML content is written out as HTML, plain-text
        // summaries are escaped, an HTML title loses its tags.
        {"Atom with link rel=enclosure",
         R"(<?xml version="1.0" encoding="utf-8"?>
<feed xmlns="http://www.w3.org/2005/Atom" xml:lang="fr">
  <id>tag:quais.example,2024:feed</id>
  <title type="html">Les &lt;em&gt;Quais&lt;/em&gt;</title>
  <subtitle>Écoute lente</subtitle>
  <link rel="self" href="https://quais.example/atom.xml"/>
  <link rel="alternate" type="text/html" href="https://quais.example/"/>
  <icon>https://quais.example/favicon.ico</icon>
  <logo>https://quais.example/logo.png</logo>
  <updated>2024-05-02T10:00:00Z</updated>
  <entry>
    <id>tag:quais.example,2024:7</id>
    <title>Le marché</title>
    <updated>2024-05-02T10:00:00+02:00</updated>
    <published>2024-05-01T08:30:00.250+02:00</published>
    <link href="https://quais.example/7"/>
    <link rel="enclosure" type="image/jpeg" href="https://quais.example/7.jpg"/>
    <link rel="enclosure" type="video/mp4" length="900" href="https://quais.example/7.mp4"/>
    <link rel="enclosure" type="audio/ogg" length="1200" href="https://quais.example/7.ogg"/>
    <link rel="enclosure" type="audio/mpeg" href="https://quais.example/7.mp3"/>
    <summary>Not the notes: the content comes first.</summary>
    <content type="xhtml"><div xmlns="http://www.w3.org/1999/xhtml"><p>Fromage &amp; pain<br/>à <a href="https://quais.example/m?a=1&amp;b=2">la carte</a></p></div></content>
  </entry>
  <entry>
    <id>tag:quais.example,2024:6</id>
    <title type="xhtml"><div xmlns="http://www.w3.org/1999/xhtml">Le <b>pain</b></div></title>
    <updated>2024-04-20</updated>
    <summary>Bread &lt;3 &amp; cheese</summary>
    <link rel="enclosure" href="https://quais.example/6.mp3"/>
  </entry>
</feed>)",
         "feed Les Quais | https://quais.example/ | https://quais.example/logo.png | fr | Écoute lente\n"
         "tag:quais.example,2024:7 | Le marché | https://quais.example/7 | https://quais.example/7.ogg "
         "audio/ogg 1200 | "
         "2024-05-01T06:30:00Z | -1 | <div><p>Fromage &amp; pain<br>à "
         "<a href=\"https://quais.example/m?a=1&amp;b=2\">la carte</a></p></div>\n"
         "tag:quais.example,2024:6 | Le pain |  | https://quais.example/6.mp3  -1 | 2024-04-20T00:00:00Z | "
         "-1 | "
         "Bread &lt;3 &amp; cheese\n"},

        // CDATA titles and show notes, empty elements and a misspelt zone as in
        // helloncanella/band-news-fm's src/data/fakePodcastXML.js (itunes namespace spelt
        // "DTDs/Podcast"); audio only in a media:group as bug-ops/feedparser-rs's
        // tests/test_media_namespace.rs writes Media RSS.
        {"CDATA show notes and Media RSS",
         R"(<?xml version="1.0" encoding="UTF-8"?>
<rss xmlns:itunes="http://www.itunes.com/DTDs/Podcast-1.0.dtd" xmlns:media="http://search.yahoo.com/mrss/" xmlns:content="http://purl.org/rss/1.0/modules/content/" version="2.0">
<channel>
<title>Feira Livre</title>
<link>http://feira.example/</link>
<description/>
<item>
<title><![CDATA[Tomates & cebolas: <o preço> subiu]]></title>
<description />
<content:encoded><![CDATA[
  <p>Market <b>day</b> &amp; more</p>
]]></content:encoded>
<pubDate>Thu, 8 Sep 2016 10:14:16 GTM</pubDate>
<enclosure url="http://feira.example/audio/0809.mp3" type="audio/mpeg" length="4129275" />
<itunes:duration>01:00</itunes:duration>
<itunes:summary />
</item>
<item>
<title>Só vídeo e áudio em grupo</title>
<pubDate>7 Sep 16 13:05 -0300</pubDate>
<media:group>
  <media:content url="http://feira.example/v/0709.mp4" type="video/mp4" medium="video" fileSize="900"/>
  <media:content url="http://feira.example/a/0709.m4a" type="audio/mp4" medium="audio" fileSize="300"/>
</media:group>
<media:thumbnail url="http://feira.example/0709.jpg"/>
</item>
</channel>
</rss>)",
         "feed Feira Livre | http://feira.example/ |  |  | \n"
         "http://feira.example/audio/0809.mp3 | Tomates & cebolas: <o preço> subiu |  | "
         "http://feira.example/audio/0809.mp3 audio/mpeg 4129275 | 2016-09-08T10:14:16Z | 60 | "
         "<p>Market <b>day</b> &amp; more</p>\n"
         "http://feira.example/a/0709.m4a | Só vídeo e áudio em grupo |  | http://feira.example/a/0709.m4a "
         "audio/mp4 300 "
         "| 2016-09-07T16:05:00Z | -1 | \n"},

        // Entities as bug-ops/feedparser-rs's tests/guid_entity_tests.rs puts them in a guid
        // (numeric, undeclared), and titles escaped twice: undeclared HTML entities read as their
        // characters in plain text and stay references in HTML.
        {"HTML entities in titles",
         R"(<rss version="2.0"><channel>
<title>Q&amp;amp;A &amp;#8217;n&amp;#8217; more</title>
<item>
<title>Caf&#233;&nbsp;talk &mdash; part&amp;nbsp;2</title>
<guid isPermaLink="false">https://x.example/?p=1&#038;lang=en&customEntity;</guid>
<description><![CDATA[<p>Caf&eacute;</p>]]> &amp; &nbsp;more</description>
<enclosure url="https://x.example/1.mp3?a=1&amp;b=2" type="audio/mpeg"/>
</item></channel></rss>)",
         "feed Q&A \u2019n\u2019 more |  |  |  | \n"
         "https://x.example/?p=1&lang=en&customEntity; | Café talk \u2014 part 2 |  | "
         "https://x.example/1.mp3?a=1&b=2 audio/mpeg -1 | - | -1 | <p>Caf&eacute;</p> & &nbsp;more\n"},

        // RSS 2.0 in a default namespace of its own, as the rss.out template in
        // avshatalov48/bitrix-core-business writes it.
        {"RSS 2.0 in a namespace",
         R"(<rss version="2.0" xmlns="http://backend.userland.com/rss2"><channel><title>Old Tool</title>
<item><title>Still read</title><enclosure url="https://old.example/1.mp3" type="audio/mpeg" length="5"/></item>
</channel></rss>)",
         "feed Old Tool |  |  |  | \n"
         "https://old.example/1.mp3 | Still read |  | https://old.example/1.mp3 audio/mpeg 5 | - | -1 | \n"},

        // Ids, after akeil/podfetch's tests/common.py (guids that are paths, not permalinks):
        // without a guid the audio's address stands in, then link and title; a guid repeated on
        // a new episode keeps the next of those; an item repeated whole is left out; items
        // without audio (none, a relative address, a picture) are left out and counted. A length
        // past any number reads as unknown.
        {"missing and repeated guids, episodes without audio",
         R"(<rss version="2.0"><channel><title>Ids</title>
<item><title>A</title><enclosure url="https://ids.example/a.mp3" length="99999999999999999999" type="audio/mpeg"/></item>
<item><title>B</title><link>https://ids.example/b</link><guid isPermaLink="false">/ep.mp3</guid><enclosure url="https://ids.example/b.mp3" type="audio/mpeg"/></item>
<item><title>C</title><guid isPermaLink="false">/ep.mp3</guid><enclosure url="https://ids.example/c.mp3" type="audio/mpeg"/></item>
<item><title>B</title><link>https://ids.example/b</link><guid isPermaLink="false">/ep.mp3</guid><enclosure url="https://ids.example/b.mp3" type="audio/mpeg"/></item>
<item><title>D</title><link>https://ids.example/d</link></item>
<item><title>E</title><enclosure url="/e.mp3" type="audio/mpeg"/></item>
<item><title>F</title><enclosure url="https://ids.example/f.jpg" type="image/jpeg"/></item>
<item><title>G</title><link>https://ids.example/g</link><pubDate>not a date</pubDate><enclosure url="https://ids.example/c.mp3" type="audio/mpeg"/></item>
<item><title>G</title><link>https://ids.example/g</link><guid isPermaLink="false">/ep.mp3</guid><enclosure url="https://ids.example/c.mp3" type="audio/mpeg"/></item>
</channel></rss>)",
         "feed Ids |  |  |  | \n"
         "https://ids.example/a.mp3 | A |  | https://ids.example/a.mp3 audio/mpeg -1 | - | -1 | \n"
         "/ep.mp3 | B | https://ids.example/b | https://ids.example/b.mp3 audio/mpeg -1 | - | -1 | \n"
         "https://ids.example/c.mp3 | C |  | https://ids.example/c.mp3 audio/mpeg -1 | - | -1 | \n"
         "https://ids.example/g G | G | https://ids.example/g | https://ids.example/c.mp3 audio/mpeg -1 | - "
         "| -1 | \n"
         "/ep.mp3#2 | G | https://ids.example/g | https://ids.example/c.mp3 audio/mpeg -1 | - | -1 | \n"
         "skipped without audio: 3\nskipped repeated: 1\nskipped addresses left out: 1\n"},
    };
    // In the Ids row, C's guid "/ep.mp3" is already B's, so C takes its audio address as id. The
    // second B equals the first in every field and counts as repeated. The first G's audio address
    // is C's, so its id is its link and title joined by a space. The second G has its guid,
    // address and link-title all taken, so it gets "/ep.mp3#2". D, E and F count as without audio,
    // and E's relative address also counts as left out.
    for (const auto& row : rows)
        EXPECT_EQ(describe(readPodcastFeed(row.feed)), row.expected) << row.name;
}

// Each row is raw bytes plus the title expected after decoding to UTF-8. latinBody drops the
// Chinese text because windows-1252 has no characters for it. chineseBody adds 𠀀, which lies
// beyond the Basic Multilingual Plane and which GB18030 writes in four bytes.
TEST(PodcastFeed, ReadsTheEncodingTheFeedDeclares) {
    const std::string body = R"(<rss version="2.0"><channel><title>Café “Crème” €5 — 听力</title>
<item><title>Ça va</title><enclosure url="https://enc.example/1.mp3"/></item></channel></rss>)";
    const std::string latinBody = R"(<rss version="2.0"><channel><title>Café “Crème” €5</title>
<item><title>Ça va</title><enclosure url="https://enc.example/1.mp3"/></item></channel></rss>)";
    const std::string latinTitle = "Café “Crème” €5";
    const std::string chineseBody = R"(<rss version="2.0"><channel><title>每日英语听力 𠀀</title>
<item><title>第一课</title><enclosure url="https://enc.example/1.mp3"/></item></channel></rss>)";
    // The byte-order-mark rows prepend the mark themselves, in front of text that also declares
    // UTF-16. The last three rows read windows-1252 when ISO-8859-1 or nothing is declared. They
    // also show that a numeric reference in the 128–159 range reads as its windows-1252 character,
    // so &#146; gives ’.
    const struct {
        const char* name;
        std::string bytes;
        std::string title;
    } rows[] = {
        // Single-byte and multi-byte declarations, after kurtmckee/feedparser's
        // tests/encoding/x80_cp1252.xml and euc-kr.xml.
        {"windows-1252",
         encodeAs("<?xml version=\"1.0\" encoding=\"windows-1252\"?>" + latinBody, "WINDOWS-1252"),
         latinTitle},
        {"GB2312 read as GBK",
         encodeAs("<?xml version='1.0' encoding='GB2312'?>"s +
                      R"(<rss version="2.0"><channel><title>每日英语听力</title>
<item><title>第一课</title><enclosure url="https://enc.example/1.mp3"/></item></channel></rss>)",
                  "GBK"),
         "每日英语听力"},
        {"GB18030 with a four-byte character",
         encodeAs("<?xml version=\"1.0\" encoding=\"GB18030\"?>" + chineseBody, "GB18030"),
         "每日英语听力 𠀀"},
        // Byte-order marks.
        {"UTF-16 LE with its mark",
         "\xFF\xFE"s + encodeAs("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n" + body, "UTF-16LE"),
         "Café “Crème” €5 — 听力"},
        {"UTF-16 BE with its mark",
         "\xFE\xFF"s + encodeAs("<?xml version=\"1.0\" encoding=\"utf-16\"?>" + body, "UTF-16BE"),
         "Café “Crème” €5 — 听力"},
        {"UTF-8 with its mark", "\xEF\xBB\xBF" + body, "Café “Crème” €5 — 听力"},
        // windows-1252 under other names, as kurtmckee/feedparser's demoronize-1.xml finds it.
        {"ISO-8859-1 declared, windows-1252 written",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><rss><channel><title>Don\x92t "
         "caf\xE9</title></channel></rss>",
         "Don’t café"},
        {"a reference to a windows-1252 code point",
         "<rss><channel><title>Don&#146;t</title></channel></rss>", "Don’t"},
        {"undeclared windows-1252", "<rss><channel><title>\x93Hi\x94 caf\xE9</title></channel></rss>",
         "“Hi” café"},
    };
    for (const auto& row : rows) {
        const PodcastFeed feed = readPodcastFeed(row.bytes);
        EXPECT_EQ(feed.title, row.title) << row.name;
        // The title must be valid UTF-8 as well as equal. This catches undecoded bytes that could
        // otherwise pass in a comparison of byte strings.
        EXPECT_TRUE(isValidUtf8(feed.title)) << row.name;
    }
}

// Each row must make readPodcastFeed throw ContentError. The NotAFeed rows cover text that is no
// feed at all. The FeedUnreadable rows cover XML the reader starts on but stops, reporting the
// line where it stopped.
TEST(PodcastFeed, RefusesWhatIsNoFeedAndBoundsWhatIsHostile) {
    const std::string laughs = R"(<?xml version="1.0"?>
<!DOCTYPE rss [
  <!ENTITY lol "lol">
  <!ENTITY lol1 "&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;">
  <!ENTITY lol2 "&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;">
  <!ENTITY lol3 "&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;">
  <!ENTITY lol4 "&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;">
  <!ENTITY lol5 "&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;">
  <!ENTITY lol6 "&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;">
  <!ENTITY lol7 "&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;">
  <!ENTITY lol8 "&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;">
  <!ENTITY lol9 "&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;">
]>
<rss version="2.0"><channel><title>&lol9;</title>
<item><title>a</title><enclosure url="https://lol.example/a.mp3"/></item></channel></rss>)";
    std::string deep = "<rss><channel>\n";
    for (int i = 0; i < 1000; ++i)
        deep += "<b>";
    using Kind = ContentError::Kind;
    using Fault = ContentError::FeedFault;
    const struct {
        const char* name;
        std::string bytes;
        Kind kind;
        Fault fault;
        const char* logText;
        // lineNumber 0 means the row does not check the line. Rows that do check give it as the
        // last field.
        std::uint64_t lineNumber = 0;
    } rows[] = {
        {"an HTML error page", "<!doctype html>\n<html><head><title>502 Bad Gateway</title></head></html>",
         Kind::NotAFeed, Fault::HtmlPage, "an HTML page"},
        {"an XHTML page, its DTD not fetched",
         R"(<?xml version="1.0"?>
<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.0 Strict//EN" "http://127.0.0.1:9/xhtml1-strict.dtd">
<html xmlns="http://www.w3.org/1999/xhtml"><head><title>Moved</title></head><body><p>&nbsp;</p></body></html>)",
         Kind::NotAFeed, Fault::HtmlPage, "an HTML page"},
        {"a JSON feed", R"({"version": "https://jsonfeed.org/version/1.1", "items": []})", Kind::NotAFeed,
         Fault::NotXml, "no XML (not well-formed (invalid token) at line 1)"},
        {"nothing", " \n", Kind::NotAFeed, Fault::EmptyDocument, "an empty document"},
        {"a subscription list", R"(<?xml version="1.0"?><opml version="2.0"><body/></opml>)", Kind::NotAFeed,
         Fault::OtherDocument, "an XML document of <opml>"},
        // The entity bomb of bug-ops/feedparser-rs's tests/test_adversarial_input.rs, in the
        // shape its xml-bomb-billion-laughs fixture has.
        {"a billion laughs", laughs, Kind::FeedUnreadable, Fault::EntitiesTooLarge, "amplification", 14},
        {"elements nested past any feed's depth", deep, Kind::FeedUnreadable, Fault::NestedTooDeep,
         "nested too deep", 2},
        {"broken before the first episode",
         "<rss version=\"2.0\"><channel>\n<title>x</title>\n<item><title>a & b", Kind::FeedUnreadable,
         Fault::BrokenXml, "not well-formed (invalid token)", 3},
        {"tags that do not match, with undeclared prefixes read",
         "<rss version=\"2.0\"><channel>\n<itunes:author>x</itunes:author>\n<item><title>a</item>",
         Kind::FeedUnreadable, Fault::BrokenXml, "mismatched tag", 3},
        {"an encoding nobody knows", "<?xml version=\"1.0\" encoding=\"x-no-such-charset\"?><rss/>",
         Kind::FeedUnreadable, Fault::UnknownEncoding, "unknown character encoding \"x-no-such-charset\"", 1},
    };
    // ADD_FAILURE records a failure and moves on to the next row, so one row that reads without
    // throwing does not hide the rest. Only ContentError is caught here.
    for (const auto& row : rows) {
        try {
            readPodcastFeed(row.bytes);
            ADD_FAILURE() << row.name << ": read";
        } catch (const ContentError& e) {
            EXPECT_EQ(e.kind(), row.kind) << row.name << ": " << e.what();
            EXPECT_EQ(e.feedFault(), row.fault) << row.name << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find(row.logText), std::string::npos)
                << row.name << ": " << e.what();
            if (row.lineNumber != 0) {
                EXPECT_EQ(e.lineNumber(), row.lineNumber) << row.name;
            }
        }
    }
}

// How feeds reach the program in the wild: the encoding said by HTTP or by nobody, blanks and
// prefixes their tools leave, addresses relative to the feed's own.
TEST(PodcastFeed, ReadsFeedsAsServersAndToolsDeliverThem) {
    // There is no declaration, and the text holds ’ and a full-width colon beside the Chinese.
    // Reading it in any other charset would change the title.
    const std::string chinese = R"(<rss version="2.0"><channel><title>每日英语听力：本机</title>
<item><title>I’ve got it 第一课</title><enclosure url="https://enc.example/1.mp3" type="audio/mpeg"/></item>
</channel></rss>)";
    // The prolog declares GB2312, but the bytes are written as GBK, which the expected title shows
    // the reader accepts.
    const std::string gb2312Declared =
        encodeAs("<?xml version=\"1.0\" encoding=\"GB2312\"?>" + chinese, "GBK");
    // Ł, ó, ź, Ż and ł would read as other characters under a windows-1252 fallback, so this row
    // only passes if the declaration is followed.
    const std::string polish = encodeAs(R"(<?xml version="1.0" encoding="ISO-8859-2"?>
<rss version="2.0"><channel><title>Łódź</title>
<item><title>Żółw</title><enclosure url="https://enc.example/1.mp3"/></item></channel></rss>)",
                                        "ISO-8859-2");
    // No prefix here is declared. The reader is still expected to take itunes:title as the missing
    // title, media:content as audio, and podcast:transcript as a transcript. googleplay:block and
    // x:unknown leave no trace in the output.
    const std::string prefixes = R"(<rss version="2.0"><channel><title>Prefixes</title>
<itunes:author>Nobody declared me</itunes:author><googleplay:block>no</googleplay:block>
<item><itunes:title>From iTunes</itunes:title><itunes:duration>1:02</itunes:duration>
<media:content url="https://enc.example/m.mp3" type="audio/mpeg"/><x:unknown>kept out</x:unknown>
<podcast:transcript url="https://enc.example/m.vtt" type="text/vtt"/></item></channel></rss>)";
    // Against the served address, "audio/a.mp3" resolves beside feed.xml, giving
    // /show/audio/a.mp3. "../t/a.srt" climbs out of /show, "/b.mp3" starts at the host root, and
    // "//cdn.example" keeps the feed's https scheme. The untitled item takes its title from its
    // address's file name, and "No audio" is dropped.
    const std::string relative = R"(<rss version="2.0"><channel><title>Relative</title>
<item><title>A</title><enclosure url="audio/a.mp3"/><podcast:transcript url="../t/a.srt" type="application/srt"/></item>
<item><title>B</title><enclosure url="/b.mp3"/></item>
<item><title>C</title><enclosure url="//cdn.example/c.mp3"/></item>
<item><enclosure url="https://enc.example/shows/%E7%AC%AC%E4%B8%80%E8%AF%BE.mp3?x=1"/></item>
<item><title>No audio</title><link>https://enc.example/page</link></item></channel></rss>)";
    // As the rows use it, the first field is the feed's own address and the second is the charset
    // HTTP named. An empty string stands for neither being known.
    const FeedOrigin served{"https://feeds.example/show/feed.xml", ""};
    // The rows expect a byte-order mark to beat HTTP's charset and a prolog declaration to beat
    // HTTP's "utf-8". HTTP's charset only decides when the document itself says nothing, as in the
    // GBK row.
    const struct {
        const char* name;
        std::string bytes;
        FeedOrigin origin;
        std::string expected; // the feed's title, then "title | audio | transcript" per episode
    } rows[] = {
        {"UTF-8 without a declaration",
         chinese,
         {},
         "每日英语听力：本机\nI’ve got it 第一课 | https://enc.example/1.mp3 | \n"},
        {"UTF-8 as HTTP says",
         chinese,
         {"", "utf-8"},
         "每日英语听力：本机\nI’ve got it 第一课 | https://enc.example/1.mp3 | \n"},
        {"GB2312 declared",
         gb2312Declared,
         {},
         "每日英语听力：本机\nI’ve got it 第一课 | https://enc.example/1.mp3 | \n"},
        {"GB2312 declared behind a server that says UTF-8",
         gb2312Declared,
         {"", "utf-8"},
         "每日英语听力：本机\nI’ve got it 第一课 | https://enc.example/1.mp3 | \n"},
        {"GBK named only by HTTP",
         encodeAs(chinese, "GBK"),
         {"", "gbk"},
         "每日英语听力：本机\nI’ve got it 第一课 | https://enc.example/1.mp3 | \n"},
        {"ISO-8859-2 declared", polish, {}, "Łódź\nŻółw | https://enc.example/1.mp3 | \n"},
        {"a byte-order mark over HTTP's charset",
         "\xEF\xBB\xBF" + chinese,
         {"", "iso-8859-1"},
         "每日英语听力：本机\nI’ve got it 第一课 | https://enc.example/1.mp3 | \n"},
        {"blank lines before the declaration",
         "\n\n  <?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + chinese,
         {},
         "每日英语听力：本机\nI’ve got it 第一课 | https://enc.example/1.mp3 | \n"},
        {"a mark, then blanks",
         "\xEF\xBB\xBF\r\n<?xml version=\"1.0\"?>" + chinese,
         {},
         "每日英语听力：本机\nI’ve got it 第一课 | https://enc.example/1.mp3 | \n"},
        {"UTF-16 with a mark, then blanks",
         "\xFF\xFE"s + encodeAs("\n<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + chinese, "UTF-16LE"),
         {},
         "每日英语听力：本机\nI’ve got it 第一课 | https://enc.example/1.mp3 | \n"},
        {"prefixes nobody declared",
         prefixes,
         {},
         "Prefixes\nFrom iTunes | https://enc.example/m.mp3 | https://enc.example/m.vtt\n"},
        {"addresses relative to the feed's", relative, served,
         "Relative\nA | https://feeds.example/show/audio/a.mp3 | https://feeds.example/t/a.srt\n"
         "B | https://feeds.example/b.mp3 | \nC | https://cdn.example/c.mp3 | \n"
         "第一课.mp3 | https://enc.example/shows/%E7%AC%AC%E4%B8%80%E8%AF%BE.mp3?x=1 | \n"},
        {"relative addresses with no address to read them against",
         relative,
         {},
         "Relative\n第一课.mp3 | https://enc.example/shows/%E7%AC%AC%E4%B8%80%E8%AF%BE.mp3?x=1 | \n"},
    };
    for (const auto& row : rows) {
        const PodcastFeed feed = readPodcastFeed(row.bytes, row.origin);
        std::string got = feed.title + "\n";
        for (const PodcastEpisode& e : feed.episodes)
            got += e.title + " | " + e.enclosureUrl + " | " +
                   (e.transcripts.empty() ? "" : e.transcripts[0].url) + "\n";
        EXPECT_EQ(got, row.expected) << row.name;
    }
}

// The document is never closed, so parsing it would end in BrokenXml. Getting FeedTooLarge, with
// receivedBytes equal to the whole input, shows the length alone decided.
TEST(PodcastFeed, RefusesAFeedPastItsSizeBeforeReadingIt) {
    // 50 MB of items: refused by its length, before a parser sees a byte of it.
    const std::string item = "<item><title>x</title><enclosure url=\"https://big.example/x.mp3\"/></item>\n";
    // The loop stops at the first size of at least 50,000,000 bytes, so the text overshoots by
    // less than one item. The reserve covers that overshoot and avoids repeated reallocation.
    const std::size_t bigBytes = 50 * 1000 * 1000;
    std::string big = "<rss version=\"2.0\"><channel><title>Big</title>\n";
    big.reserve(bigBytes + item.size());
    while (big.size() < bigBytes)
        big += item;
    try {
        readPodcastFeed(big);
        // FAIL ends the test here, since the remaining checks only apply to a thrown error.
        FAIL() << "read";
    } catch (const ContentError& e) {
        EXPECT_EQ(e.kind(), ContentError::Kind::FeedTooLarge);
        EXPECT_EQ(e.receivedBytes(), big.size());
        EXPECT_EQ(e.expectedBytes(), kMaxPodcastFeedBytes);
        EXPECT_NE(std::string(e.what()).find("too large"), std::string::npos) << e.what();
    }
}

// The SYSTEM entities are expected to become empty text while the internal one expands. That gives
// "Hello [] []" for the title and "One" for the episode.
TEST(PodcastFeed, NeitherLoadsNorLeaksExternalEntitiesAndKeepsWhatCameBeforeDamage) {
    // The external-entity shape of bug-ops/feedparser-rs's doctype-entity-declaration fixture.
    const PodcastFeed outside = readPodcastFeed(R"(<?xml version="1.0"?>
<!DOCTYPE rss [
  <!ENTITY secret SYSTEM "file:///etc/passwd">
  <!ENTITY remote SYSTEM "http://127.0.0.1:9/remote.xml">
  <!ENTITY greeting "Hello">
]>
<rss version="2.0"><channel><title>&greeting; [&secret;] [&remote;]</title>
<item><title>&secret;One</title><enclosure url="https://ent.example/1.mp3"/></item></channel></rss>)");
    EXPECT_EQ(outside.title, "Hello [] []");
    ASSERT_EQ(outside.episodes.size(), 1U);
    EXPECT_EQ(outside.episodes[0].title, "One");

    const PodcastFeed damaged = readPodcastFeed(R"(<rss version="2.0"><channel><title>Cut</title>
<item><title>Kept</title><enclosure url="https://cut.example/1.mp3"/></item>
<item><title>Lost</title><enclosure url="https://cut.example/2.mp3?a=1&b=2"/></item>
</channel></rss>)");
    EXPECT_EQ(describe(damaged),
              "feed Cut |  |  |  | \n"
              "https://cut.example/1.mp3 | Kept |  | https://cut.example/1.mp3  -1 | - | -1 | \n"
              "damage line 3: not well-formed (invalid token)\n");
}

TEST(PodcastFeed, CutsWhatIsPastItsCapsAndCountsIt) {
    // This character is three bytes in UTF-8, so a cut at an arbitrary byte would split it.
    const std::string listen = "听";
    std::string notes;
    // The loop stops once the notes exceed kMaxShowNotesBytes, by one to three bytes. The cut must
    // then land on a character boundary just under the cap.
    while (notes.size() <= kMaxShowNotesBytes)
        notes += listen;
    std::string feed =
        "<rss version=\"2.0\"><channel><title>" + std::string(kMaxFeedTextBytes + 10, 't') +
        "</title>\n<item><title>Long</title><description>" + notes +
        "</description><enclosure url=\"https://caps.example/1.mp3\"/>\n"
        "<transcript xmlns=\"https://podcastindex.org/namespace/1.0\" url=\"https://caps.example/t.vtt\" "
        "type=\"text/vtt\"/>\n";
    for (std::size_t i = 0; i < kMaxTranscriptsPerEpisode; ++i)
        feed +=
            "<t:transcript xmlns:t=\"https://podcastindex.org/namespace/1.0\" url=\"https://caps.example/" +
            std::to_string(i) + ".srt\" type=\"application/srt\"/>";
    feed += "</item>\n<item><enclosure url=\"https://caps.example/" + std::string(kMaxFeedUrlBytes, 'u') +
            ".mp3\"/></item>\n";
    // Together with "Long", kMaxPodcastEpisodes + 3 episodes have audio, so three are expected
    // past the cap.
    for (std::size_t i = 0; i < kMaxPodcastEpisodes + 2; ++i)
        feed += "<item><enclosure url=\"https://caps.example/e" + std::to_string(i) + ".mp3\"/></item>\n";
    feed += "</channel></rss>";

    const PodcastFeed read = readPodcastFeed(feed);
    EXPECT_EQ(read.title, std::string(kMaxFeedTextBytes, 't'));
    ASSERT_EQ(read.episodes.size(), kMaxPodcastEpisodes);
    const PodcastEpisode& first = read.episodes[0];
    EXPECT_LE(first.showNotesHtml.size(), kMaxShowNotesBytes);
    // The cut notes are more than one character shorter than the cap allows, but no further: at
    // most two bytes go unused.
    EXPECT_GT(first.showNotesHtml.size(), kMaxShowNotesBytes - listen.size());
    EXPECT_TRUE(isValidUtf8(first.showNotesHtml));
    EXPECT_EQ(first.transcripts.size(), kMaxTranscriptsPerEpisode);
    EXPECT_EQ(first.transcripts[0].url, "https://caps.example/t.vtt");
    // "Long" takes the first place, so e0 to e(kMaxPodcastEpisodes - 2) fill the rest. The last
    // three items, e(kMaxPodcastEpisodes - 1) to e(kMaxPodcastEpisodes + 1), are the ones past the
    // cap.
    EXPECT_EQ(read.episodes.back().enclosureUrl,
              "https://caps.example/e" + std::to_string(kMaxPodcastEpisodes - 2) + ".mp3");
    EXPECT_EQ(read.skipped.episodesPastCap, 3U);
    EXPECT_EQ(read.skipped.transcriptsPastCap, 1U);
    // The two cut texts are the channel title and the show notes.
    EXPECT_EQ(read.skipped.textsCut, 2U);
    EXPECT_EQ(read.skipped.addressesLeftOut, 1U);
    EXPECT_EQ(read.skipped.episodesWithoutAudio, 1U);
}

} // namespace
} // namespace kb
