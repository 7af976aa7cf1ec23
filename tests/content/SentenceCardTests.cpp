/*
 * Tests how the fields of a sentence card are made. Text is escaped for HTML and cleaned of
 * control characters. Media names must be plain file names, and a stable media name is derived
 * from a key. sentenceCardFields fills the fields checked at indexes 0 to 4 in a fixed order,
 * escaping every text and adding only its own span, br and sound markup. A bad clip name stops the
 * build with a ContentError.
 */
#include "content/SentenceCard.h"

#include "content/ContentError.h"

#include <regex>
#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace kb {
namespace {

TEST(SentenceCardText, EveryTextIsEscapedAndCleanedForAField) {
    // Apart from &, <, >, double quote and apostrophe, only an opening square bracket becomes an
    // entity; closing brackets stay. An existing entity is escaped again, as &amp; becomes
    // &amp;amp;. CR and LF each become one space, so CR LF gives two spaces.
    const std::pair<std::string, std::string> cases[] = {
        {"<script>alert(\"x\")</script>", "&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;"},
        {"\"><img src=x onerror='alert(1)'>", "&quot;&gt;&lt;img src=x onerror=&#39;alert(1)&#39;&gt;"},
        {"Tom & Jerry's &amp;", "Tom &amp; Jerry&#39;s &amp;amp;"},
        // Line ends and tabs become spaces; Anki's field separator and other controls go.
        {"one\r\ntwo\tthree\u00a0four", "one  two three four"},
        {"a\x1f"
         "b\x01\x7f"
         "c",
         "abc"},
        // A byte that is no UTF-8 would make the collection's JSON and the request unreadable.
        {"caf\xe9 ok", "caf\xef\xbf\xbd ok"},
        {"中文 sentence", "中文 sentence"},
        // Anki's own markup opens with a bracket, read before any HTML.
        {"[sound:x.mp3] [latex]y[/latex] [$]z[/$]",
         "&#91;sound:x.mp3] &#91;latex]y&#91;/latex] &#91;$]z&#91;/$]"},
    };
    for (const auto& [text, escaped] : cases)
        EXPECT_EQ(escapedFieldText(text), escaped) << text;
}

TEST(SentenceCardText, MediaNamesMustBePlainFileNames) {
    // Refused are: an empty name, a leading dot, separators, two dots anywhere, a bracket,
    // HTML-special characters, controls and bytes that are not UTF-8. Length is also capped: 116
    // letters plus .mp3 make 120 and pass, while 117 plus .mp3 make 121 and fail.
    const std::pair<std::string, bool> cases[] = {
        {"kestrin-0123456789abcdef.mp3", true},
        {"句子 1.mp3", true},
        {"", false},
        {".hidden.mp3", false},
        {"a/b.mp3", false},
        {"..\\b.mp3", false},
        {"a..b.mp3", false},
        {"a]b.mp3", false},
        {"a<b.mp3", false},
        {"a\"b.mp3", false},
        {"a'b.mp3", false},
        {"a&b.mp3", false},
        {"a\nb.mp3", false},
        {"a\x7f.mp3", false},
        {"\xff.mp3", false},
        {std::string(117, 'a') + ".mp3", false},
        {std::string(116, 'a') + ".mp3", true},
    };
    for (const auto& [name, plain] : cases)
        EXPECT_EQ(isAnkiMediaName(name), plain) << name;
}

TEST(SentenceCardText, MediaNameForAKeyIsStableAndPlain) {
    // The name is a fixed prefix, 16 hex digits and .mp3. It is the same on every call for one key
    // and differs for a neighbouring key.
    const std::string name = mediaNameForKey("course/unit-3/article-7#12");
    EXPECT_TRUE(std::regex_match(name, std::regex("kestrin-[0-9a-f]{16}\\.mp3"))) << name;
    EXPECT_TRUE(isAnkiMediaName(name));
    EXPECT_EQ(mediaNameForKey("course/unit-3/article-7#12"), name);
    EXPECT_NE(mediaNameForKey("course/unit-3/article-7#13"), name);
}

TEST(SentenceCardFields, FieldsInOrderWithOurMarkupOnly) {
    SentenceCard card;
    card.noteKey = "k";
    card.clipName = "kestrin-1.mp3";
    card.text = "It's <b>bold</b> [sound:x.mp3]";
    card.translation = "译文 & more";
    card.title = "<Title>";
    card.coursePath = "Course / Unit 3";
    // Each word gives its kind, what was said and what was expected; a wrong word shows both, a
    // missed word only the expected one and an extra word only the said one.
    card.answer = {{AnswerWord::Kind::Right, "It's", "It's"},
                   {AnswerWord::Kind::Wrong, "<img onerror=x>[latex]", "bold"},
                   {AnswerWord::Kind::Missed, "", "now"},
                   {AnswerWord::Kind::Extra, "too", ""}};
    // The fields in order are: the escaped text, a sound tag for the clip, the translation, the
    // title and course path joined by br, and the answer as spans by kind.
    const SentenceFields fields = sentenceCardFields(card);
    EXPECT_EQ(fields[0], "It&#39;s &lt;b&gt;bold&lt;/b&gt; &#91;sound:x.mp3]");
    EXPECT_EQ(fields[1], "[sound:kestrin-1.mp3]");
    EXPECT_EQ(fields[2], "译文 &amp; more");
    EXPECT_EQ(fields[3], "&lt;Title&gt;<br>Course / Unit 3");
    EXPECT_EQ(fields[4], "<span class=\"right\">It&#39;s</span> "
                         "<span class=\"wrong\"><span class=\"said\">&lt;img onerror=x&gt;&#91;latex]</span> "
                         "<span class=\"expected\">bold</span></span> "
                         "<span class=\"missed\">now</span> <span class=\"extra\">too</span>");

    // With no title the br is dropped, and an empty answer gives an empty field.
    card.title.clear();
    card.answer.clear();
    EXPECT_EQ(sentenceCardFields(card)[3], "Course / Unit 3");
    EXPECT_EQ(sentenceCardFields(card)[4], "");

    // The clip name is checked when the fields are built, and the error's detail repeats the name
    // as given.
    card.clipName = "../evil.mp3";
    try {
        sentenceCardFields(card);
        FAIL() << "a clip name with a path was taken";
    } catch (const ContentError& e) {
        EXPECT_EQ(e.kind(), ContentError::Kind::BadMediaName);
        EXPECT_EQ(e.detail(), "../evil.mp3");
    }
}

} // namespace
} // namespace kb
