#include "common/Error.h"
#include "content/WebVtt.h"

#include <gtest/gtest.h>

namespace kb {
namespace {

std::string describe(const std::vector<Cue>& cues) {
    std::string out;
    for (const Cue& c : cues)
        out += std::to_string(c.startMs) + "-" + std::to_string(c.endMs) + " " + c.text + ";";
    return out;
}

TEST(WebVtt, ReadsTheCuesAndRefusesWhatCannotBeSentences) {
    const struct {
        const char* name;
        std::string file;
        const char* cues; // nullptr: refused
    } rows[] = {
        {"plain", "WEBVTT\n\n00:00:01.000 --> 00:00:02.500\nHello.\n\n00:00:03.000 --> 00:00:04.000\nBye.\n",
         "1000-2500 Hello.;3000-4000 Bye.;"},
        {"byte-order mark and CR LF", "\xEF\xBB\xBFWEBVTT\r\n\r\n00:01.000 --> 00:02.000\r\nHi\r\n",
         "1000-2000 Hi;"},
        {"hours left out, identifiers, settings, two lines",
         "WEBVTT - a title\n\n1\n00:01.200 --> 00:03.400 align:start position:10%\nOne\ntwo\n",
         "1200-3400 One\ntwo;"},
        {"hours, tags and entities",
         "WEBVTT\n\n01:00:00.000 --> 01:00:01.000\n<v Lily>Tom &amp; <i>me</i></v>\n",
         "3600000-3601000 Tom & me;"},
        {"notes and styles are skipped",
         "WEBVTT\n\nNOTE a remark\nover lines\n\nSTYLE\n::cue { color: red }\n\n"
         "00:00:00.500 --> 00:00:01.000\nGo\n",
         "500-1000 Go;"},
        {"cues that touch", "WEBVTT\n\n00:01.000 --> 00:02.000\nA\n\n00:02.000 --> 00:03.000\nB\n",
         "1000-2000 A;2000-3000 B;"},
        {"no header", "00:01.000 --> 00:02.000\nA\n", nullptr},
        {"WEBVTTX header", "WEBVTTX\n\n00:01.000 --> 00:02.000\nA\n", nullptr},
        {"overlapping cues", "WEBVTT\n\n00:01.000 --> 00:03.000\nA\n\n00:02.000 --> 00:04.000\nB\n", nullptr},
        {"out of order", "WEBVTT\n\n00:05.000 --> 00:06.000\nA\n\n00:01.000 --> 00:02.000\nB\n", nullptr},
        {"ends before it starts", "WEBVTT\n\n00:02.000 --> 00:01.000\nA\n", nullptr},
        {"seconds past 59", "WEBVTT\n\n00:00:75.000 --> 00:01:20.000\nA\n", nullptr},
        {"garbage time", "WEBVTT\n\nsoon --> later\nA\n", nullptr},
        {"a block without times", "WEBVTT\n\nHello there\nsecond line\n", nullptr},
        {"no cue at all", "WEBVTT\n\n", nullptr},
        {"entities decoded once, in one pass",
         "WEBVTT\n\n00:01.000 --> 00:02.000\n&amp;lt;b&amp;gt; &lt;i&gt; &amp x\n",
         "1000-2000 &lt;b&gt; <i> &amp x;"},
        {"the longest hours", "WEBVTT\n\n99999:00:00.000 --> 99999:00:01.000\nA\n",
         "359996400000-359996401000 A;"},
        {"hours past 99999", "WEBVTT\n\n100000:00:00.000 --> 100000:00:01.000\nA\n", nullptr},
        {"hours that overflow",
         "WEBVTT\n\n99999999999999999999:00:00.000 --> 99999999999999999999:00:01.000\nA\n", nullptr},
        {"a sign in a time", "WEBVTT\n\n00:-1:00.000 --> 00:01:00.000\nA\n", nullptr},
        {"binary garbage", std::string("WEBVTT\n\n\x01\x02\xff --> \x00", 16), nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.cues) {
            EXPECT_EQ(describe(readWebVtt(row.file)), row.cues);
        } else {
            EXPECT_THROW(readWebVtt(row.file), Error);
        }
    }
}

} // namespace
} // namespace kb
