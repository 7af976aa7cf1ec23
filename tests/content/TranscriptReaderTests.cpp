/*
 * Tests readTranscript on WebVTT, SRT, LRC, SBV and ASS/SSA input. Each result is rendered by
 * describe and skippedLines into compact strings, so one table row can state the cues, second
 * lines, word times, the roll-up flag and the skipped line numbers together. Files that yield
 * nothing usable must throw a ContentError, whose kind, line number and skip reason are checked.
 * Further tests cover the LRC copy budget, text encodings and format lookup by file extension.
 * Another test generates roll-up captions from a fixed seed in both WebVTT and SRT and scores the
 * unrolled text with wordRecall, a longest-common-subsequence count against the words actually
 * said.
 */
#include "content/ContentError.h"
#include "content/Transcript.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

using namespace std::string_literals;

namespace kb {
namespace {

// Shows the line breaks inside a cue as " / ", so a whole transcript fits into one line of
// expected text.
std::string oneLine(const std::string& text) {
    std::string out;
    for (const char c : text)
        out += c == '\n' ? " / "s : std::string(1, c);
    return out;
}

// "start-end text | second line {word@ms …};" for each cue, "end" for the end of the audio;
// "rolled up;" after them when roll-up captions were unrolled.
std::string describe(const Transcript& transcript) {
    std::string out;
    for (const Cue& cue : transcript.cues) {
        // Cue::kUntilTheEnd marks a cue that lasts until the end of the audio, printed as "end"
        // instead of a number.
        out += std::to_string(cue.startMs) + "-" +
               (cue.endMs == Cue::kUntilTheEnd ? "end"s : std::to_string(cue.endMs)) + " " +
               oneLine(cue.text);
        if (!cue.secondLine.empty())
            out += " | " + oneLine(cue.secondLine);
        if (!cue.words.empty()) {
            out += " {";
            for (const WordTime& word : cue.words) {
                // A word runs from its textOffset to the next space or newline. For the last word
                // find_first_of returns npos, and substr then simply takes the rest of the text.
                const std::size_t end = cue.text.find_first_of(" \n", word.textOffset);
                out += cue.text.substr(word.textOffset, end - word.textOffset) + "@" +
                       std::to_string(word.startMs) + (&word == &cue.words.back() ? "}" : " ");
            }
        }
        out += ";";
    }
    if (transcript.rolledUp)
        out += "rolled up;";
    return out;
}

// The line numbers of the skipped parts, in their stored order and joined by commas; an empty
// string means nothing was skipped.
std::string skippedLines(const Transcript& transcript) {
    std::string out;
    for (const SkippedPart& part : transcript.skipped)
        out += (out.empty() ? "" : ",") + std::to_string(part.lineNumber);
    return out;
}

// Each row names a format and a file. A non-null cues string is the expected describe output;
// nullptr means readTranscript must throw. The rows are grouped into files shaped like real ones,
// damage that can be read around, the WebVTT rules kept as they were, and files refused outright.
TEST(TranscriptReader, ReadsEachFormatAsSentencesAndSkipsWhatItCannotRead) {
    using enum TranscriptFormat;
    using enum ContentError::Kind;
    using enum SkipReason;
    // The defaults describe a refusal with no skipped part; refused() fills in what a row needs.
    struct Refusal {
        ContentError::Kind kind = TranscriptWithoutTimes;
        std::uint64_t lineNumber = 0; // of the first part left out, 0 for none
        SkipReason firstSkipped = UnreadableTime;
    };
    const auto refused = [](ContentError::Kind kind, std::uint64_t lineNumber = 0,
                            SkipReason firstSkipped = UnreadableTime) {
        return Refusal{kind, lineNumber, firstSkipped};
    };
    // The hours rows show where the limit lies: 99999 hours is 99999 × 3,600,000 = 359,996,400,000
    // ms and is still read, while 100000 hours and a twenty-digit count are refused as unreadable
    // times.
    const struct {
        const char* name;
        TranscriptFormat format;
        std::string file;
        // In the LRC row, [offset:+500] moves every time 500 ms earlier, so 12.50 s becomes 12000
        // and 17.20 s becomes 16700. A cue ends where the next time starts: the empty line at
        // 21.10 s (20600) ends the first chorus, and the repeat at 01:02.30 (61800) ends The last
        // line and runs to the end.
        const char* cues;         // nullptr: refused
        const char* skipped = ""; // line numbers
        // In the refusal rows, lineNumber is 3 for each WebVTT file that names one, which is the
        // first line after the header and its blank line; for the SRT without a time it is 1.
        Refusal refusal = {};
    } rows[] = {
        // Files in the shapes learners bring.
        {"a video site's auto-captions: header lines, one-space lines, rolling lines, word times, "
         "repaint cues, overlaps",
         WebVtt,
         "WEBVTT\nKind: captions\nLanguage: en\n\n"
         "00:00:00.030 --> 00:00:04.000 align:start position:0%\n \n"
         "hi<00:00:00.510><c> everyone</c><00:00:00.780><c> and</c><00:00:01.020><c> welcome</c>\n\n"
         "00:00:02.270 --> 00:00:02.280 align:start position:0%\nhi everyone and welcome\n \n\n"
         "00:00:02.280 --> 00:00:05.150 align:start position:0%\nhi everyone and welcome\n"
         "to<00:00:02.939><c> another</c><00:00:03.300><c> video</c>\n\n"
         "00:00:05.150 --> 00:00:05.160 align:start position:0%\nto another video\n \n\n"
         "00:00:05.160 --> 00:00:07.000 align:start position:0%\nto another video\n"
         "&gt;&gt; let's<00:00:05.600><c> start</c>\n",
         "30-2280 hi everyone and welcome {hi@30 everyone@510 and@780 welcome@1020};"
         "2280-5150 to another video {to@2280 another@2939 video@3300};"
         "5160-7000 >> let's start {>>@5160 start@5600};rolled up;"},
        {"closed captions that overlap, a line of blanks inside a cue", WebVtt,
         "WEBVTT\n\n1\n00:00:01.000 --> 00:00:04.000\nWhere are you going?\n\n"
         "2\n00:00:03.500 --> 00:00:06.000 line:85%\nTo the market.\n   \nIt's Tuesday.\n",
         "1000-3500 Where are you going?;3500-6000 To the market. / It's Tuesday.;"},
        {"a meeting's transcript with voices", WebVtt,
         "WEBVTT\n\n3f2a6c1e-8d2b-4c1a-9f0e-1a2b3c4d5e6f/12-0\n00:00:03.250 --> 00:00:05.500\n"
         "<v Alice Smith>Good morning, everyone.</v>\n\n"
         "3f2a6c1e-8d2b-4c1a-9f0e-1a2b3c4d5e6f/13-0\n00:00:05.900 --> 00:00:08.000\n"
         "<v Bob Jones>Morning! Can you hear me?</v>\n",
         "3250-5500 Good morning, everyone.;5900-8000 Morning! Can you hear me?;"},
        {"SRT: indexes, formatting tags, overrides, comma and dot times, position text", Srt,
         "1\r\n00:00:01,000 --> 00:00:02,500\r\n<i>Hello,</i> <font color=\"#ffff00\">world</font>!\r\n\r\n"
         "2\r\n00:00:03.000 --> 00:00:04.000 X1:100 X2:600 Y1:20 Y2:50\r\n{\\an8}Tom &amp; Jerry\r\n"
         "<B>&quot;Run!&quot;</B>\r\n\r\n"
         "3\r\n00:00:04,000 --> 00:00:05,000\r\na < b but <index> and {braces} stay\r\n",
         "1000-2500 Hello, world!;3000-4000 Tom & Jerry / \"Run!\";4000-5000 a < b but <index> and {braces} "
         "stay;"},
        {"SRT roll-up captions of up to three rows; a line really said twice stays", Srt,
         "1\n00:00:01,000 --> 00:00:02,000\nA one\n\n2\n00:00:02,000 --> 00:00:03,000\nA one\nB two\n\n"
         "3\n00:00:03,000 --> 00:00:04,000\nA one\nB two\nC three\n\n"
         "4\n00:00:04,000 --> 00:00:05,000\nB two\nC three\nD four\n\n5\n00:00:05,000 --> 00:00:06,000\nD "
         "four\n",
         "1000-2000 A one;2000-3000 B two;3000-4000 C three;4000-5000 D four;5000-6000 D four;rolled up;"},
        {"LRC: metadata, offset, several times on a line, two languages, a closing empty line", Lrc,
         "[ar:Someone]\n[ti:A Song]\n[al:An Album]\n[by:Me]\n[length: 03:20]\n[offset:+500]\n"
         "[00:12.50]The first line\n[00:12.50]第一行\n[00:17.20][01:02.30]The chorus\n"
         "[00:17.20][01:02.30]副歌\n[00:21.10]\n[00:25.00]The last line\n",
         "12000-16700 The first line | 第一行;16700-20600 The chorus | 副歌;24500-61800 The last line;"
         "61800-end The chorus | 副歌;"},
        {"SBV", Sbv,
         "0:00:00.599,0:00:04.160\n>> ALICE: Hi, my name is Alice\nand this is Bob.\n\n"
         "0:00:04.160,0:00:06.770\n>> BOB: We&#39;re the owners.\n",
         "599-4160 >> ALICE: Hi, my name is Alice / and this is Bob.;4160-6770 >> BOB: We're the owners.;"},

        {"ASS: override tags, commas in the text, \\N \\n \\h, drawings, comments, other sections", Ass,
         "\xEF\xBB\xBF[Script Info]\r\nTitle: A Talk\r\nScriptType: v4.00+\r\n\r\n[V4+ Styles]\r\n"
         "Format: Name, Fontname, Fontsize, PrimaryColour\r\nStyle: Default,Arial,20,&H00FFFFFF\r\n\r\n"
         "[Events]\r\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\r\n"
         "Dialogue: 0,0:00:01.00,0:00:03.50,Default,Alice,0,0,0,,{\\i1}Well,{\\i0} yes, I\\Nthink so.\r\n"
         "Comment: 0,0:00:02.00,0:00:03.00,Default,,0,0,0,,A note for the translator\r\n"
         "Dialogue: 0,0:00:04.00,0:00:06.00,Default,,0,0,0,,{\\an8}Half\\hpast\\nfive "
         "{\\pos(10,20)\\p1}m 0 0 l 100 0 100 100{\\p0}today {\\b1}&amp; {never closed\r\n"
         "Dialogue: 1,0:00:07.00,0:00:08.00,Sign,,0,0,0,,{\\an7\\p2}m 0 0 l 10 10\r\n"
         "Dialogue: 0,0:00:09.00,0:00:10.00,Default,,0,0,0,,{\\pbo2}A \\X stays\r\n",
         "1000-3500 Well, yes, I / think so.;4000-6000 Half past / five today &amp; {never closed;"
         "9000-10000 A \\X stays;"},
        {"SSA: its own Format order, the text not last, a broken Format line kept out", Ass,
         "[Script Info]\nScriptType: v4.00\n\n[Events]\nFormat: Marked, Start, End, Style, Name, MarginL, "
         "MarginR, MarginV, Effect, Text\nDialogue: Marked=0,0:00:01.5,0:00:02.25,Default,,0000,0000,0000,,"
         "Hello, world\n\n[Events]\nFormat: Start, End, Text, Style\nDialogue: "
         "0:00:03.00,0:00:04.00,Bye,Default\n"
         "Format: Layer, Style\nDialogue: 0:00:05.00,0:00:06.00,Again,Default\n",
         "1500-2250 Hello, world;3000-4000 Bye;5000-6000 Again;"},

        // What used to throw the whole file away.
        {"one unreadable time and one block without a time skip only themselves", WebVtt,
         "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nOne\n\n00:00:03.000 --> soon\nLost\n\n"
         "Hello there\nsecond line\n\nNOTE a remark\n\n00:00:05.000 --> 00:00:06.000\nTwo\n",
         "1000-2000 One;5000-6000 Two;", "6,9"},
        {"a later line with an arrow ends the cue and starts the next", WebVtt,
         "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nOne\n00:00:02.000 --> 00:00:03.000\nTwo\n",
         "1000-2000 One;2000-3000 Two;"},
        {"a meeting tool's one-digit times; a time still malformed skips only its cue", WebVtt,
         "WEBVTT\n\n0:0:0.210 --> 0:0:1.130\nHello.\n\n0:1:5.620 --> 0:01:07.000\nBye.\n\n"
         "0:0:9.5 --> 0:0:10.000\nShort fraction\n\n5:09.000 --> 5:10.000\nHours without minutes\n",
         "210-1130 Hello.;65620-67000 Bye.;", "9,12"},
        {"header lines running into the first cue", WebVtt,
         "WEBVTT\nKind: captions\n00:00:01.000 --> 00:00:02.000\nOne\n", "1000-2000 One;"},
        {"character references, tags across lines, ruby text", WebVtt,
         "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\n&quot;Hi&quot;&#32;there&#x21; &lrm;ok&rlm; &amp;lt; "
         "&#0;&#13;\n"
         "<v Long\nName>Bye</v> <ruby>漢字<rt>かんじ</rt></ruby>\n",
         "1000-2000 \"Hi\" there! \u200Eok\u200F &lt; \uFFFD\uFFFD / Bye 漢字;"},
        {"a zero byte is an unreadable character, not the end of the file", WebVtt,
         "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nHel\0lo\n\n00:00:03.000 --> 00:00:04.000\nAfter\n"s,
         "1000-2000 Hel\uFFFDlo;3000-4000 After;"},
        {"cues starting together are one sentence", WebVtt,
         "WEBVTT\n\n00:01.000 --> 00:02.000\nB\n\n00:01.000 --> 00:01.500\nC\n", "1000-2000 B / C;"},
        {"SRT: no empty line before the next index, a broken time, text without a time, a backward cue", Srt,
         "1\n00:00:01,000 --> 00:00:02,000\nFirst\n2\n00:00:02,000 --> 00:00:03,000\nSecond\n\n"
         "3\n00:00:0x,000 --> 00:00:04,000\nLost\n\nStray text\nwithout a time\n\n"
         "4\n00:00:06,000 --> 00:00:05,000\nBackwards\n\n5\n00:00:07,000 --> 00:00:08,000\nLast\n",
         "1000-2000 First;2000-3000 Second;7000-8000 Last;", "9,12,16"},
        {"ASS: a broken time and an event with too few fields skip only themselves; events outside "
         "[Events] are not read",
         Ass,
         "Dialogue: 0,0:00:00.00,0:00:01.00,Default,,0,0,0,,Not an event\n[Events]\n"
         "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,One\nDialogue: "
         "0,0:0x:03.00,0:00:04.00,Default,,0,0,0,,Lost\n"
         "Dialogue: 0,0:00:05.00,0:00:06.00,Default\nDialogue: 0,0:00:07.00,0:00:08.00,Default,,0,0,0,,Two\n",
         "1000-2000 One;7000-8000 Two;", "4,5"},
        {"LRC: word times, a broken time, a line without a time, a negative offset", Lrc,
         "[offset:-250]\nJust a title line\n[00:01]<00:01.00>One <00:01.50>two\n[00:0x.00]Broken\n"
         "[00:03.250]Three\n",
         "1250-3500 One two {One@1250 two@1750};3500-end Three;", "2,4"},

        // The WebVTT rules kept from before; cues out of order or overlapping are now sentences.
        {"plain", WebVtt,
         "WEBVTT\n\n00:00:01.000 --> 00:00:02.500\nHello.\n\n00:00:03.000 --> 00:00:04.000\nBye.\n",
         "1000-2500 Hello.;3000-4000 Bye.;"},
        {"byte-order mark and CR LF", WebVtt, "\xEF\xBB\xBFWEBVTT\r\n\r\n00:01.000 --> 00:02.000\r\nHi\r\n",
         "1000-2000 Hi;"},
        {"hours left out, identifiers, settings, two lines", WebVtt,
         "WEBVTT - a title\n\n1\n00:01.200 --> 00:03.400 align:start position:10%\nOne\ntwo\n",
         "1200-3400 One / two;"},
        {"hours, tags and entities", WebVtt,
         "WEBVTT\n\n01:00:00.000 --> 01:00:01.000\n<v Lily>Tom &amp; <i>me</i></v>\n",
         "3600000-3601000 Tom & me;"},
        {"notes and styles are skipped", WebVtt,
         "WEBVTT\n\nNOTE a remark\nover lines\n\nSTYLE\n::cue { color: red }\n\n00:00:00.500 --> "
         "00:00:01.000\nGo\n",
         "500-1000 Go;"},
        {"cues that touch", WebVtt, "WEBVTT\n\n00:01.000 --> 00:02.000\nA\n\n00:02.000 --> 00:03.000\nB\n",
         "1000-2000 A;2000-3000 B;"},
        {"overlapping cues: the first ends where the next begins", WebVtt,
         "WEBVTT\n\n00:01.000 --> 00:03.000\nA\n\n00:02.000 --> 00:04.000\nB\n", "1000-2000 A;2000-4000 B;"},
        {"cues out of order are put in order", WebVtt,
         "WEBVTT\n\n00:05.000 --> 00:06.000\nA\n\n00:01.000 --> 00:02.000\nB\n", "1000-2000 B;5000-6000 A;"},
        {"entities decoded once, in one pass", WebVtt,
         "WEBVTT\n\n00:01.000 --> 00:02.000\n&amp;lt;b&amp;gt; &lt;i&gt; &amp x\n",
         "1000-2000 &lt;b&gt; <i> & x;"},
        {"references as browsers read them: legacy names without ';', the longest name, two "
         "characters, numbers in the Windows-1252 range",
         WebVtt,
         "WEBVTT\n\n00:01.000 --> 00:02.000\n&amp &lt3 &gt;&nbsp;x &copy2024 &ampx &AMP &eacutes &notit; "
         "&notin; &hearts; &NotNestedLessLess; &hellip &bogus; &#150;&#x80;&#x81;\n",
         "1000-2000 & <3 > x ©2024 &x & és ¬it; ∉ ♥ \u2AA1\u0338 &hellip &bogus; –€\uFFFD;"},
        {"the longest hours", WebVtt, "WEBVTT\n\n99999:00:00.000 --> 99999:00:01.000\nA\n",
         "359996400000-359996401000 A;"},

        // Nothing usable: refused, saying why, and where the first part left out stands.
        {"no header", WebVtt, "00:01.000 --> 00:02.000\nA\n", nullptr, "", refused(NotWebVtt)},
        {"WEBVTTX header", WebVtt, "WEBVTTX\n\n00:01.000 --> 00:02.000\nA\n", nullptr, "",
         refused(NotWebVtt)},
        {"an empty file", WebVtt, "", nullptr, "", refused(TranscriptEmpty)},
        {"an empty SRT: a byte-order mark only", Srt, "\xEF\xBB\xBF", nullptr, "", refused(TranscriptEmpty)},
        {"no cue at all", WebVtt, "WEBVTT\n\n", nullptr, "", refused(TranscriptWithoutTimes)},
        {"ends before it starts", WebVtt, "WEBVTT\n\n00:02.000 --> 00:01.000\nA\n", nullptr, "",
         refused(TranscriptWithoutTimes, 3, EndsBeforeItStarts)},
        {"seconds past 59", WebVtt, "WEBVTT\n\n00:00:75.000 --> 00:01:20.000\nA\n", nullptr, "",
         refused(TranscriptWithoutTimes, 3, UnreadableTime)},
        {"garbage time", WebVtt, "WEBVTT\n\nsoon --> later\nA\n", nullptr, "",
         refused(TranscriptWithoutTimes, 3, UnreadableTime)},
        {"a block without times", WebVtt, "WEBVTT\n\nHello there\nsecond line\n", nullptr, "",
         refused(TranscriptWithoutTimes, 3, TextWithoutTime)},
        {"hours past 99999", WebVtt, "WEBVTT\n\n100000:00:00.000 --> 100000:00:01.000\nA\n", nullptr, "",
         refused(TranscriptWithoutTimes, 3, UnreadableTime)},
        {"hours that overflow", WebVtt,
         "WEBVTT\n\n99999999999999999999:00:00.000 --> 99999999999999999999:00:01.000\nA\n", nullptr, "",
         refused(TranscriptWithoutTimes, 3, UnreadableTime)},
        {"a sign in a time", WebVtt, "WEBVTT\n\n00:-1:00.000 --> 00:01:00.000\nA\n", nullptr, "",
         refused(TranscriptWithoutTimes, 3, UnreadableTime)},
        {"binary garbage", WebVtt, "WEBVTT\n\n\x01\x02\xff --> \x00"s, nullptr, "",
         refused(TranscriptWithoutTimes, 3, UnreadableTime)},
        {"cues without text", WebVtt, "WEBVTT\n\n00:01.000 --> 00:02.000\n<i> </i>\n", nullptr, "",
         refused(TranscriptWithoutText)},
        {"an SRT without a time", Srt, "Just some text\n", nullptr, "",
         refused(TranscriptWithoutTimes, 1, TextWithoutTime)},
        {"an ASS without events", Ass, "[Script Info]\nTitle: Nothing yet\n", nullptr, "",
         refused(TranscriptWithoutTimes)},
        {"an LRC with metadata only", Lrc, "[ar:Someone]\n[ti:A Song]\n", nullptr, "",
         refused(TranscriptWithoutTimes)},
    };
    // Rows that are read are checked for both the rendering and the skipped lines. Refused rows
    // must throw ContentError, and the skip reason is compared only when a line number is
    // expected, since 0 means no part was skipped.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.cues) {
            const Transcript transcript = readTranscript(row.file, row.format);
            EXPECT_EQ(describe(transcript), row.cues);
            EXPECT_EQ(skippedLines(transcript), row.skipped);
        } else {
            try {
                readTranscript(row.file, row.format);
                // Reached only when readTranscript returned instead of throwing.
                ADD_FAILURE() << "not refused";
            } catch (const ContentError& e) {
                EXPECT_EQ(e.kind(), row.refusal.kind) << e.what();
                EXPECT_EQ(e.lineNumber(), row.refusal.lineNumber) << e.what();
                if (row.refusal.lineNumber != 0)
                    EXPECT_EQ(e.skipReason(), row.refusal.firstSkipped) << e.what();
            }
        }
    }
}

// Each time of an LRC line holds a copy of its text, so the copies have a budget: a line of many
// tags must not cost the square of its length.
TEST(TranscriptReader, RepeatsOfALongLrcLineStopAtTheBudget) {
    const std::string text(768 * 1024, 'a');
    const Transcript transcript = readTranscript(
        "[00:01.00][00:02.00][00:05.00]" + text + "\n[00:03.00][00:04.00]short\n", TranscriptFormat::Lrc);
    EXPECT_EQ(describe(transcript), "1000-3000 " + text + ";3000-4000 short;4000-end short;");
    EXPECT_EQ(skippedLines(transcript), "1");
}

// The same SRT cue must read alike from UTF-8 with and without a mark, from UTF-16 in both byte
// orders and from GB18030. Behind a UTF-8 mark, each of the stray byte and the five bytes of the
// over-long form becomes its own U+FFFD, as the expected row shows.
TEST(TranscriptReader, ReadsTheSameTextInEveryEncoding) {
    const std::string timing = "1\n00:00:01,000 --> 00:00:02,000\n";
    const std::u16string utf16 = u"1\n00:00:01,000 --> 00:00:02,000\n中文 😀 subtitles\n";
    // The mark comes first, then every UTF-16 unit in the chosen order. The emoji lies outside the
    // basic plane and so arrives as a surrogate pair of two units, which the reader must join back
    // together.
    std::string le = "\xFF\xFE";
    std::string be = "\xFE\xFF";
    for (const char16_t unit : utf16) {
        // Little-endian writes the low byte first; big-endian writes the high byte first.
        le += {char(unit & 0xFF), char(unit >> 8)};
        be += {char(unit >> 8), char(unit & 0xFF)};
    }
    const struct {
        const char* name;
        std::string bytes;
        const char* cues;
    } rows[] = {
        {"UTF-8", timing + "中文 😀 subtitles\n", "1000-2000 中文 😀 subtitles;"},
        {"UTF-8 with its mark", "\xEF\xBB\xBF" + timing + "中文 😀 subtitles\n",
         "1000-2000 中文 😀 subtitles;"},
        {"UTF-16 LE", le, "1000-2000 中文 😀 subtitles;"},
        {"UTF-16 BE", be, "1000-2000 中文 😀 subtitles;"},
        {"GB18030", timing + "\xD6\xD0\xCE\xC4 \x94\x39\xFC\x36 subtitles\n", "1000-2000 中文 😀 subtitles;"},
        {"UTF-8 mark before bytes that are not UTF-8 (a stray byte, an over-long form)",
         "\xEF\xBB\xBF" + timing + "a\xFFz\xFB\x81\x85\x9D\x84\n",
         "1000-2000 a\uFFFDz\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD;"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(describe(readTranscript(row.bytes, TranscriptFormat::Srt)), row.cues) << row.name;
}

// Captions as a video site makes them automatically: two rows on screen, the new row's words
// timed one by one after its first, a 10 ms cue between rows that shows the finished row over a
// blank one, a cleared screen after a pause (its empty top row a blank), now and then a cue
// that stays up past the next one, and rows said twice. Also as an SRT.
struct RollingCaptions {
    // Every word in speaking order: what a correct unroll must contain once each, in this order.
    std::vector<std::string> said;
    std::string webVtt;
    std::string srt;
};

// Formats ms as hours, minutes and seconds plus the mark and three digits. For example, 3723004
// with '.' gives 01:02:03.004, and with ',' gives the SRT form.
std::string clockText(std::int64_t ms, char fractionMark) {
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld%c%03lld", static_cast<long long>(ms / 3600000),
                  static_cast<long long>(ms / 60000 % 60), static_cast<long long>(ms / 1000 % 60),
                  fractionMark, static_cast<long long>(ms % 1000));
    return text;
}

// Generates the rows and their word times once, then writes the same rows twice: as WebVTT with
// word times and as SRT without them.
RollingCaptions rollingCaptions(std::size_t wordCount) {
    static constexpr const char* kWords[] = {
        "the",  "river", "runs",  "past",  "our",  "old", "school",  "and",   "every", "spring",
        "we",   "walk",  "along", "it",    "to",   "see", "how",     "high",  "water", "has",
        "come", "this",  "year",  "it's",  "a",    "lot", "more",    "than",  "last",  "so",
        "yeah", "sure",  "I",     "think", "that", "R&D", "matters", "right", "now",   "okay"};
    // A fixed seed makes every run produce the same captions, so any failure can be reproduced.
    std::minstd_rand random(20240611);
    // pick(n) returns 0 to n-1, so pick(k) == 0 is a one-in-k chance.
    const auto pick = [&](std::size_t n) { return std::size_t(random() % n); };

    // Rows of words with their times; a row now and then said twice, or after a pause.
    struct Row {
        std::vector<std::string> words;
        std::vector<std::int64_t> startsMs;
        bool afterPause = false;
        bool staysUp = false; // on screen past the next row
    };
    std::vector<Row> rows;
    // nowMs only ever grows, so the start times of words and rows increase throughout.
    std::int64_t nowMs = 400;
    RollingCaptions captions;
    // The loop stops only after the row that reaches wordCount, so said may hold a few more words
    // than were asked for.
    while (captions.said.size() < wordCount) {
        Row row;
        // The first row always starts after a pause, which gives its cue a blank top row; later
        // rows do so one time in eight, each pause adding 1500 ms.
        row.afterPause = rows.empty() || pick(8) == 0;
        if (row.afterPause)
            nowMs += 1500;
        // About one row in fifteen repeats the previous row's words; the reader must keep these as
        // said twice.
        if (!rows.empty() && pick(15) == 0) {
            row.words = rows.back().words;
        } else if (pick(30) == 0) {
            row.words = {"[Music]"};
        } else {
            // One to seven random words.
            for (std::size_t n = pick(7) + 1; n > 0; --n)
                row.words.push_back(kWords[pick(std::size(kWords))]);
        }
        row.staysUp = pick(5) == 0;
        for (const std::string& word : row.words) {
            row.startsMs.push_back(nowMs);
            // Each word takes 180 to 419 ms before the next one starts.
            nowMs += 180 + std::int64_t(pick(240));
            captions.said.push_back(word);
        }
        rows.push_back(std::move(row));
    }

    const auto plain = [](const Row& row) {
        std::string text;
        for (const std::string& word : row.words)
            text += (text.empty() ? "" : " ") + word;
        return text;
    };
    // The SRT has what a subtitle editor keeps of it: no word times, and the cue between rows
    // one frame long (40 ms at 25 fps) rather than 10 ms.
    for (const bool srt : {false, true}) {
        const std::int64_t betweenRowsMs = srt ? 40 : 10;
        std::string& file = srt ? captions.srt : captions.webVtt;
        file = srt ? "" : "WEBVTT\nKind: captions\nLanguage: en\n\n";
        // SRT cues are numbered from 1; WebVTT cues carry no index.
        std::size_t index = 0;
        const auto cue = [&](std::int64_t startMs, std::int64_t endMs, const std::string& text) {
            if (srt)
                file += std::to_string(++index) + "\n";
            file += clockText(startMs, srt ? ',' : '.') + " --> " + clockText(endMs, srt ? ',' : '.') +
                    (srt ? "\n" : " align:start position:0%\n") + text + "\n\n";
        };
        // WebVTT writes '&' as a reference.
        const auto written = [srt](const std::string& text) {
            std::string out;
            for (const char c : text)
                out += c == '&' && !srt ? "&amp;" : std::string(1, c);
            return out;
        };
        // Each row gives a cue with the previous row on top (or a blank after a pause) and its own
        // words below. Except after the last row, a short cue follows that shows the finished row
        // over a blank, or two blanks when the next row comes after a pause.
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const Row& row = rows[r];
            const bool last = r + 1 == rows.size();
            // The next row's first word sets where this row's cues end; the last row gets 600 ms
            // after its last word. With the next row at 5000, the between-rows cue runs 4990-5000
            // in WebVTT and 4960-5000 in SRT.
            const std::int64_t nextMs = last ? row.startsMs.back() + 600 : rows[r + 1].startsMs.front();
            std::string shown = written(row.words.front());
            for (std::size_t w = 1; w < row.words.size(); ++w)
                shown +=
                    srt ? " " + row.words[w]
                        : "<" + clockText(row.startsMs[w], '.') + "><c> " + written(row.words[w]) + "</c>";
            // A row that stays up runs until the row after next begins, overlapping the next row's
            // cues; otherwise it ends exactly where the between-rows cue starts.
            const std::int64_t endMs =
                row.staysUp && r + 2 < rows.size() ? rows[r + 2].startsMs.front() : nextMs - betweenRowsMs;
            // rows[r - 1] is read only when afterPause is false, and row 0 always has afterPause
            // set, so r is at least 1 whenever that branch runs.
            cue(row.startsMs.front(), endMs,
                (row.afterPause ? " " : written(plain(rows[r - 1]))) + "\n" + shown);
            if (!last)
                cue(nextMs - betweenRowsMs, nextMs,
                    rows[r + 1].afterPause ? " \n " : written(plain(row)) + "\n ");
        }
    }
    return captions;
}

// How many of the said words a transcript holds once and in order, and how many words it
// holds besides (repeats, or words never said).
struct WordRecall {
    std::size_t kept = 0;
    std::size_t extra = 0;
};

// Splits every cue's text at spaces and newlines into words, keeping cue order.
WordRecall wordRecall(const Transcript& transcript, const std::vector<std::string>& said) {
    std::vector<std::string> read;
    for (const Cue& cue : transcript.cues) {
        std::size_t start = 0;
        while ((start = cue.text.find_first_not_of(" \n", start)) != std::string::npos) {
            // min turns npos into the end of the text, so the last word ends there.
            const std::size_t end = std::min(cue.text.find_first_of(" \n", start), cue.text.size());
            read.push_back(cue.text.substr(start, end - start));
            start = end;
        }
    }
    // The longest common subsequence, row by row.
    std::vector<std::size_t> previous(said.size() + 1, 0);
    std::vector<std::size_t> current(said.size() + 1, 0);
    // Two table rows are enough: after each swap, previous holds the LCS lengths of the words read
    // so far against every prefix of said, and index 0 is never written, so it stays 0. For
    // example, read "a b b" against said "a b" gives 2 kept and 1 extra.
    for (const std::string& word : read) {
        for (std::size_t j = 1; j <= said.size(); ++j)
            current[j] = word == said[j - 1] ? previous[j - 1] + 1 : std::max(previous[j], current[j - 1]);
        std::swap(previous, current);
    }
    // kept is the final LCS length; every word read outside it counts as extra.
    return {previous.back(), read.size() - previous.back()};
}

TEST(TranscriptReader, UnrollsAVideoSitesRollingCaptionsKeepingEverySaidWordOnce) {
    // About five minutes of speech.
    const RollingCaptions generated = rollingCaptions(1000);
    // A short one as written by hand: a fresh screen, a row said twice, one-word rows, a row
    // that stays up past the next, a row held alone while nothing is said, a cleared screen.
    const RollingCaptions handWritten = {
        {"so", "where", "were", "we", "right", "right", "the", "river", "yeah", "okay", "it", "goes", "on"},
        "WEBVTT\nKind: captions\nLanguage: en\n\n"
        "00:00:01.000 --> 00:00:02.590 align:start position:0%\n \n"
        "so<00:00:01.300><c> where</c><00:00:01.700><c> were</c><00:00:02.100><c> we</c>\n\n"
        "00:00:02.590 --> 00:00:02.600 align:start position:0%\nso where were we\n \n\n"
        "00:00:02.600 --> 00:00:03.190 align:start position:0%\nso where were we\nright\n\n"
        "00:00:03.190 --> 00:00:03.200 align:start position:0%\nright\n \n\n"
        "00:00:03.200 --> 00:00:05.000 align:start position:0%\nright\nright\n\n"
        "00:00:03.790 --> 00:00:03.800 align:start position:0%\nright\n \n\n"
        "00:00:03.800 --> 00:00:04.990 align:start position:0%\nright\nthe<00:00:04.100><c> river</c>\n\n"
        "00:00:04.990 --> 00:00:05.000 align:start position:0%\nthe river\n \n\n"
        "00:00:05.000 --> 00:00:05.590 align:start position:0%\nthe river\nyeah\n\n"
        "00:00:05.590 --> 00:00:06.400 align:start position:0%\nyeah\n \n\n"
        "00:00:06.400 --> 00:00:07.190 align:start position:0%\nyeah\nokay\n\n"
        "00:00:07.190 --> 00:00:07.200 align:start position:0%\n \n \n\n"
        "00:00:08.000 --> 00:00:09.500 align:start position:0%\n \n"
        "it<00:00:08.400><c> goes</c><00:00:08.800><c> on</c>\n",
        "1\n00:00:01,000 --> 00:00:02,590\n \nso where were we\n\n"
        "2\n00:00:02,590 --> 00:00:02,600\nso where were we\n \n\n"
        "3\n00:00:02,600 --> 00:00:03,190\nso where were we\nright\n\n"
        "4\n00:00:03,190 --> 00:00:03,200\nright\n \n\n"
        "5\n00:00:03,200 --> 00:00:05,000\nright\nright\n\n"
        "6\n00:00:03,790 --> 00:00:03,800\nright\n \n\n"
        "7\n00:00:03,800 --> 00:00:04,990\nright\nthe river\n\n"
        "8\n00:00:04,990 --> 00:00:05,000\nthe river\n \n\n"
        "9\n00:00:05,000 --> 00:00:05,590\nthe river\nyeah\n\n"
        "10\n00:00:05,590 --> 00:00:06,400\nyeah\n \n\n"
        "11\n00:00:06,400 --> 00:00:07,190\nyeah\nokay\n\n"
        "12\n00:00:07,190 --> 00:00:07,200\n \n \n\n"
        "13\n00:00:08,000 --> 00:00:09,500\n \nit goes on\n"};
    // Both sources are read as WebVTT and as SRT. Every said word must appear once and in order
    // with nothing extra, the transcript must be flagged as rolled up, and no line may be skipped.
    for (const auto& [name, captions] :
         {std::pair{"generated", &generated}, {"hand-written", &handWritten}}) {
        for (const auto& [format, file] : {std::pair{TranscriptFormat::WebVtt, &captions->webVtt},
                                           {TranscriptFormat::Srt, &captions->srt}}) {
            SCOPED_TRACE(std::string(name) + (format == TranscriptFormat::WebVtt ? " WebVTT" : " SRT"));
            const Transcript transcript = readTranscript(*file, format);
            const WordRecall recall = wordRecall(transcript, captions->said);
            EXPECT_EQ(recall.kept, captions->said.size());
            EXPECT_EQ(recall.extra, 0u);
            EXPECT_TRUE(transcript.rolledUp);
            EXPECT_TRUE(transcript.skipped.empty()) << skippedLines(transcript);
        }
    }
}

// Only the last path component's extension counts, and case does not matter. .ssa selects the same
// reader as .ass, while a bare "vtt" or a directory named .vtt yields no format.
TEST(TranscriptReader, FormatFollowsTheFileNameExtension) {
    EXPECT_EQ(transcriptFormatFor("talk.vtt"), TranscriptFormat::WebVtt);
    EXPECT_EQ(transcriptFormatFor("/home/me/Talk.SRT"), TranscriptFormat::Srt);
    EXPECT_EQ(transcriptFormatFor("song.Lrc"), TranscriptFormat::Lrc);
    EXPECT_EQ(transcriptFormatFor("captions.sbv"), TranscriptFormat::Sbv);
    EXPECT_EQ(transcriptFormatFor("episode.ass"), TranscriptFormat::Ass);
    EXPECT_EQ(transcriptFormatFor("Old.SSA"), TranscriptFormat::Ass);
    EXPECT_EQ(transcriptFormatFor("notes.txt"), std::nullopt);
    EXPECT_EQ(transcriptFormatFor("vtt"), std::nullopt);
    EXPECT_EQ(transcriptFormatFor("dir.vtt/talk"), std::nullopt);
}

} // namespace
} // namespace kb
