/*
 * Tests the text rules behind list files: picking an encoding from a byte order mark, splitting
 * lines, strict and loose field splitting, reading article references, reading integers in decimal
 * and hex, and splitting sentences. Most tests run a table of inputs and expected results in a
 * loop, printing the input when a row fails. Errors are checked down to their exact message.
 */
#include "common/Error.h"
#include "content/ArticleRef.h"
#include "content/FieldList.h"
#include "content/IntegerField.h"
#include "content/SentenceSplitter.h"
#include "content/TextCodec.h"
#include "content/TextLines.h"
#include "tests/support/TempDir.h"

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace std::string_literals;
using Lines = std::vector<std::string>;

namespace kb {
namespace {

// Only a mark decides the encoding: FF FE means little-endian UTF-16, FE FF big-endian and EF BB
// BF UTF-8, with the mark dropped. Without a mark the bytes are taken as GBK, so unmarked UTF-8
// comes out different. A UTF-8 mark followed by invalid bytes gives an empty result rather than a
// partial one.
TEST(TextDecoding, ByteOrderMarkPicksTheEncoding) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {"utf16 le", "\xFF\xFE"s + "A\0-N"s, "A中"},
        {"utf16 be", "\xFE\xFF"s + "\0AN-"s, "A中"},
        {"utf16 surrogate pair", "\xFF\xFE"s + "\x3D\xD8\x00\xDE"s, "\xF0\x9F\x98\x80"},
        {"utf8 mark dropped", "\xEF\xBB\xBF中文", "中文"},
        {"utf8 mark before invalid bytes",
         "\xEF\xBB\xBF"
         "a\xC3\x28",
         ""},
        {"no mark means GBK", "\xD6\xD0\xCE\xC4", "中文"},
        {"utf8 without mark is read as GBK", "中", "涓?"},
        {"empty", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decodeListBytes(c.bytes), c.text) << c.name;
}

TEST(TextDecoding, AnsiTextKeepsAByteOrderMarkAsCharacters) {
    // ansiToUtf8 does not look for a mark, so the three mark bytes become characters ahead of the
    // text.
    EXPECT_EQ(ansiToUtf8("\xD6\xD0\xCE\xC4 abc\x80"), "中文 abc€");
    EXPECT_NE(ansiToUtf8("\xEF\xBB\xBF"
                         "abc"),
              "abc");
    EXPECT_TRUE(ansiToUtf8("\xEF\xBB\xBF"
                           "abc")
                    .ends_with("bc"));
}

// CR, LF and CR LF each end a line. LF then CR counts as two ends and leaves an empty line. A
// final line end adds no empty line, and the text stops at the first zero character.
TEST(TextLines, LineEndsAndZeroCharacter) {
    struct Case {
        std::string text;
        Lines lines;
    };
    const Case cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\rb\nc", {"a", "b", "c"}},
        {"a\n\rb", {"a", "", "b"}},
        {"a\n\nb", {"a", "", "b"}},
        {"\n", {""}},
        {"a\r\n\r\n", {"a", ""}},
        {"a\nb\0c\nd"s, {"a", "b"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(splitLines(c.text), c.lines) << testing::PrintToString(c.text);
}

TEST(TextLines, ListFileIsDecodedThenSplit) {
    test::TempDir dir;
    const auto path = dir / "list.txt";
    // UTF-16 little-endian with a CR between the letters decodes to a, CR, b and then splits into
    // two lines.
    std::ofstream(path, std::ios::binary) << "\xFF\xFE"s + "a\0\r\0b\0"s;
    EXPECT_EQ(readListFile(path), (Lines{"a", "b"}));
    // An invalid byte after a UTF-8 mark makes the whole file decode empty, so not even the ok
    // line is returned.
    std::ofstream(path, std::ios::binary) << "\xEF\xBB\xBF"
                                             "ok\n\xFF\n";
    EXPECT_EQ(readListFile(path), Lines{});
}

TEST(TextLines, MissingFileNamesItsFullPath) {
    test::TempDir dir;
    try {
        readListFile(dir / "missing.txt");
        FAIL() << "no error";
    } catch (const Error& e) {
        // The message names the full path in quotes, followed by the system's reason.
        EXPECT_EQ(std::string(e.what()),
                  "Cannot open file \"" + (dir / "missing.txt").string() + "\". No such file or directory");
    }
}

struct SplitCase {
    std::string text;
    SplitMode mode;
    Lines fields;
};

// Strict mode keeps spaces and empty fields, groups text inside quotes and reads a doubled quote
// as one. Text after a closing quote starts a new field. Loose mode also splits at spaces, tabs
// and control characters and drops the runs between them.
TEST(FieldList, StrictAndLooseSplitting) {
    const SplitCase cases[] = {
        {"", SplitMode::Strict, {}},
        {"a||b", SplitMode::Strict, {"a", "", "b"}},
        {"|a", SplitMode::Strict, {"", "a"}},
        {"a|", SplitMode::Strict, {"a", ""}},
        {"|", SplitMode::Strict, {"", ""}},
        {" a | b ", SplitMode::Strict, {" a ", " b "}},
        {"\"a|b\"|c", SplitMode::Strict, {"a|b", "c"}},
        {"\"say \"\"hi\"\"\"|c", SplitMode::Strict, {"say \"hi\"", "c"}},
        {"\"ab\"cd|e", SplitMode::Strict, {"ab", "cd", "e"}},
        {"x|\"abc", SplitMode::Strict, {"x", "ab"}},
        {"\"", SplitMode::Strict, {""}},
        {"id|two words", SplitMode::Loose, {"id", "two", "words"}},
        {"  a  |  b  ", SplitMode::Loose, {"a", "b"}},
        {"a\tb|c\x01", SplitMode::Loose, {"a", "b", "c"}},
        {"\"x y\" z", SplitMode::Loose, {"x y", "z"}},
        {"a| ", SplitMode::Loose, {"a"}},
        {"a|", SplitMode::Loose, {"a", ""}},
    };
    for (const auto& c : cases) {
        const FieldList list(c.text, '|', c.mode);
        EXPECT_EQ(list.fields(), c.fields)
            << testing::PrintToString(c.text) << (c.mode == SplitMode::Loose ? " loose" : " strict");
    }
}

// split replaces all earlier fields. at accepts 0 to count minus one and otherwise throws an Error
// naming the index, and intAt reads the field as an integer.
TEST(FieldList, SplitReplacesEarlierFieldsAndChecksPositions) {
    FieldList list("a|b|c", '|', SplitMode::Strict);
    list.split("", '|', SplitMode::Strict);
    EXPECT_EQ(list.count(), 0);
    try {
        list.at(0);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "List index out of bounds (0)");
    }
    list.split("x|12", '|', SplitMode::Strict);
    EXPECT_EQ(list.intAt(1), 12);
    EXPECT_THROW(list.at(2), Error);
    EXPECT_THROW(list.at(-1), Error);
}

struct ArticleRefCase {
    std::string text;
    std::optional<ArticleRef> ref;
};

TEST(ArticleRef, ParsesAndWritesTheStoredText) {
    // The text before the first bar is the number and the rest, bars included, is the title; a key
    // may come first, ending in a tab. Text without a bar is refused, and text() must give back
    // the input exactly, spaces included.
    const ArticleRefCase cases[] = {
        {"7|x", ArticleRef{"7", "x", {}}},
        {"7|", ArticleRef{"7", "", {}}},
        {"|x", ArticleRef{"", "x", {}}},
        {"|", ArticleRef{"", "", {}}},
        {"7|a|b", ArticleRef{"7", "a|b", {}}},
        {" 7 |two words", ArticleRef{" 7 ", "two words", {}}},
        // A course source's article: its key, then a tab.
        {"f01ab\t7|x", ArticleRef{"7", "x", "f01ab"}},
        {"7", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<ArticleRef> ref = ArticleRef::parse(c.text);
        EXPECT_EQ(ref, c.ref) << testing::PrintToString(c.text);
        if (ref) {
            EXPECT_EQ(ref->text(), c.text) << "written back as it was read";
        }
    }
}

TEST(IntegerField, ValidForms) {
    // Leading spaces are allowed. $, x, X, 0x and 0X start hex, and -$ makes a negative hex value.
    // Hex fills 32 bits and wraps, so $FFFFFFFF is -1 and 0X80000000 is INT32_MIN. Leading zeros
    // may exceed eight digits while the value still fits.
    const std::pair<const char*, std::int32_t> cases[] = {
        {"0", 0},
        {"123", 123},
        {"   42", 42},
        {"+7", 7},
        {"-15", -15},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"00012", 12},
        {"$FF", 255},
        {"x10", 16},
        {"X1f", 31},
        {"0x7FFFFFFF", 2147483647},
        {"0X80000000", INT32_MIN},
        {"$FFFFFFFF", -1},
        {"$000000001", 1},
        {"-$1", -1},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(strToInt(text), value) << text;
}

TEST(IntegerField, InvalidFormsNameTheWholeField) {
    // Tabs, trailing spaces, doubled signs, overflow and partial numbers are all refused. Each
    // refusal quotes the whole input between doubled apostrophes: 12a gives ''12a'' is not a valid
    // integer value.
    const char* cases[] = {"",   " ",   "2147483648", "-2147483649", "12a", "1 ",  "\t1", "$",
                           "0x", "- 1", "--1",        "$123456789",  "1.5", "$FG", "0x-1"};
    for (const char* text : cases) {
        try {
            strToInt(text);
            ADD_FAILURE() << "accepted " << testing::PrintToString(text);
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), "''" + std::string(text) + "'' is not a valid integer value");
        }
    }
}

} // namespace
} // namespace kb

namespace kb {
namespace {

TEST(SentenceSplitter, SplitsWhereAReaderStops) {
    using List = std::vector<std::string>;
    const struct {
        const char* text;
        List sentences;
    } rows[] = {
        {"Cities are building lanes. Bike trips doubled!  Is it cheap? Yes.",
         {"Cities are building lanes.", "Bike trips doubled!", "Is it cheap?", "Yes."}},
        {"Mr. Smith met Dr. Jones at 3.5 km, e.g. near St. Paul's. J. K. wrote it.",
         {"Mr. Smith met Dr. Jones at 3.5 km, e.g. near St. Paul's.", "J. K. wrote it."}},
        {"\"Stop!\" she said. (It was late.) Then\nwe left",
         {"\"Stop!\" she said.", "(It was late.)", "Then we left"}},
        {"Wait... what?! Fine\u2026 OK.", {"Wait... what?!", "Fine\u2026", "OK."}},
        {"A title without a stop\n\nThe first line.\r\n\r\nThe second",
         {"A title without a stop", "The first line.", "The second"}},
        {"你好。我们走吧！好", {"你好。", "我们走吧！", "好"}},
        {"  \n\n ", {}},
        {"www.example.com is a site", {"www.example.com is a site"}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(splitSentences(row.text), row.sentences) << row.text;
}

TEST(SentenceSplitter, OnlyLatinTextIsRead) {
    // Accented letters count as Latin, but Chinese text does not count even with a few Latin
    // letters in it, and digits with punctuation alone do not count either.
    EXPECT_TRUE(isLatinText("Riding a bike is cheap, healthy and quiet."));
    EXPECT_TRUE(isLatinText("Café au lait, s'il vous plaît."));
    EXPECT_FALSE(isLatinText("世界各地的城市都在修建新的自行车道。"));
    EXPECT_FALSE(isLatinText("先不看原文听两遍，再用 A-B 复读。"));
    EXPECT_FALSE(isLatinText("1990, 2000."));
}

} // namespace
} // namespace kb
