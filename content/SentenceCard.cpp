/*
 * Turns a SentenceCard's server texts into the HTML of Anki's fields. fieldPlainText cleans text,
 * escapedFieldText escapes it and hides every '[', and wordHtml and dictationHtml wrap the escaped
 * words in spans whose classes match the note type's CSS. isAnkiMediaName checks the clip name
 * that goes unescaped into the sound tag, and mediaNameForKey derives such a name from a hash of
 * the note key.
 */
#include "content/SentenceCard.h"

#include "content/ContentError.h"
#include "content/FeedText.h"
#include "content/Sha1.h"
#include "content/TextCodec.h"

#include <cstdio>

namespace kb {

namespace {

constexpr std::size_t kMaxMediaNameBytes = 120;
constexpr std::string_view kMediaNameForbidden = "/\\[]<>:\"'?*^|&";
constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kDelete = 0x7F;
constexpr std::string_view kMediaPrefix = "kestrin-";
constexpr std::string_view kMediaSuffix = ".mp3";
constexpr std::size_t kMediaHashBytes = 8;
constexpr std::string_view kSourceBreak = "<br>";
constexpr std::string_view kNoBreakSpace = "\xC2\xA0";
constexpr std::string_view kOpenBracketEntity = "&#91;";

// Neither argument is escaped: cssClass comes only from literals here, and innerHtml must already
// be escaped text.
std::string span(std::string_view cssClass, std::string_view innerHtml) {
    return "<span class=\"" + std::string(cssClass) + "\">" + std::string(innerHtml) + "</span>";
}

std::string wordHtml(const AnswerWord& word) {
    switch (word.kind) {
    case AnswerWord::Kind::Right:
        // A Right word shows the expected form and falls back to what was written when expected is
        // empty.
        return span("right", escapedFieldText(word.expected.empty() ? word.written : word.expected));
    case AnswerWord::Kind::Wrong:
        // What was written, struck through, then the word itself.
        return span("wrong", span("said", escapedFieldText(word.written)) + " " +
                                 span("expected", escapedFieldText(word.expected)));
    case AnswerWord::Kind::Missed:
        return span("missed", escapedFieldText(word.expected));
    case AnswerWord::Kind::Extra:
        return span("extra", escapedFieldText(word.written));
    }
    // Reached only for a Kind outside the named values; the word adds nothing.
    return {};
}

} // namespace

// Example: "a\tb\x01c" gives "a bc", because the tab becomes a space and the 0x01 byte is dropped.
// "\r\n" gives two spaces, since runs are not collapsed. Repairing comes first, so the multi-byte
// comparison sees valid UTF-8.
std::string fieldPlainText(std::string_view text) {
    const std::string valid = repairedUtf8(text);
    std::string out;
    out.reserve(valid.size());
    for (std::size_t i = 0; i < valid.size(); ++i) {
        const char c = valid[i];
        const auto u = static_cast<unsigned char>(c);
        // Anki reads a no-break space back as a plain one when it strips a field's HTML.
        if (std::string_view(valid).substr(i).starts_with(kNoBreakSpace)) {
            out += ' ';
            i += kNoBreakSpace.size() - 1;
        } else if (c == '\n' || c == '\r' || c == '\t') {
            out += ' ';
        } else if (u >= kFirstPrintable && u != kDelete) {
            out += c;
        }
    }
    return out;
}

std::string escapedFieldText(std::string_view text) {
    std::string html;
    // Brackets are replaced after escaping, so the '&' of the entity is not escaped a second time.
    appendEscapedHtml(html, fieldPlainText(text));
    // Anki reads "[sound:...]" and "[latex]" in a field before any HTML: a bracket from outside
    // must not start them.
    std::string out;
    out.reserve(html.size());
    for (const char c : html) {
        if (c == '[')
            out += kOpenBracketEntity;
        else
            out += c;
    }
    return out;
}

// An empty answer gives an empty string, which hides the template's Dictation section.
std::string dictationHtml(const std::vector<AnswerWord>& answer) {
    std::string out;
    for (const AnswerWord& word : answer) {
        if (!out.empty())
            out += ' ';
        out += wordHtml(word);
    }
    return out;
}

SentenceFields sentenceCardFields(const SentenceCard& card) {
    // The clip name goes into the sound tag unescaped, so it is checked here.
    if (!isAnkiMediaName(card.clipName))
        throw ContentError::withDetail(ContentError::Kind::BadMediaName, card.clipName);
    std::string source = escapedFieldText(card.title);
    // The break goes in only when both parts have text. An example is a course path made only of
    // control characters, which is empty after cleaning and gets no break.
    if (!source.empty() && !fieldPlainText(card.coursePath).empty())
        source += kSourceBreak;
    source += escapedFieldText(card.coursePath);

    SentenceFields fields;
    fields[std::size_t(SentenceField::Text)] = escapedFieldText(card.text);
    fields[std::size_t(SentenceField::Audio)] = "[sound:" + card.clipName + "]";
    fields[std::size_t(SentenceField::Translation)] = escapedFieldText(card.translation);
    fields[std::size_t(SentenceField::Source)] = source;
    fields[std::size_t(SentenceField::Dictation)] = dictationHtml(card.answer);
    return fields;
}

// The length is in bytes, and ".." is refused anywhere in the name, not only as a whole segment.
bool isAnkiMediaName(std::string_view name) {
    if (name.empty() || name.size() > kMaxMediaNameBytes || name.front() == '.' ||
        name.find("..") != std::string_view::npos || !isValidUtf8(name))
        return false;
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u < kFirstPrintable || u == kDelete || kMediaNameForbidden.find(c) != std::string_view::npos)
            return false;
    }
    return true;
}

// The first 8 digest bytes each become two lower-case hex digits, 16 in all. The name is 8 + 16 +
// 4 = 28 bytes and passes isAnkiMediaName. hex holds two digits and the terminator.
std::string mediaNameForKey(std::string_view noteKey) {
    const Sha1Digest digest = sha1Of(noteKey);
    std::string name(kMediaPrefix);
    char hex[3];
    for (std::size_t i = 0; i < kMediaHashBytes; ++i) {
        std::snprintf(hex, sizeof hex, "%02x", digest[i]);
        name += hex;
    }
    name += kMediaSuffix;
    return name;
}

} // namespace kb
