#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace kb {

// One word of the learner's last dictation answer, marked against the sentence.
struct AnswerWord {
    enum class Kind { Right, Wrong, Missed, Extra };
    Kind kind = Kind::Right;
    std::string written;  // what the learner typed; empty for Missed
    std::string expected; // the sentence's word; empty for Extra
};

// A sentence the learner keeps as an Anki card. Every text here may come from a server and is
// plain text: it only becomes HTML through sentenceCardFields().
struct SentenceCard {
    std::string noteKey;            // stable identity of the sentence: same key, same note in Anki
    std::string clipPath;           // the clip file on disk (MP3), made elsewhere
    std::string clipName;           // its media name inside Anki: a plain file name (isAnkiMediaName)
    std::string text;               // the sentence, first language
    std::string translation;        // or empty
    std::string title;              // the article's title
    std::string coursePath;         // where the article sits in the course, e.g. "Course / Unit 3"
    std::vector<AnswerWord> answer; // empty when the learner has not written the sentence down
};

// The note's fields, in order. Text comes first: Anki sorts by it and finds duplicates by it.
enum class SentenceField { Text, Audio, Translation, Source, Dictation };
inline constexpr std::array<std::string_view, 5> kSentenceFieldNames = {"Text", "Audio", "Translation",
                                                                        "Source", "Dictation"};
using SentenceFields = std::array<std::string, kSentenceFieldNames.size()>;

// The card's fields as Anki's HTML: Anki renders fields as HTML with scripts running, so every
// text is escaped, and reads its own markup ("[sound:...]", "[latex]") in fields, so no
// outside text may open a bracket; the only markup is our own (the sound tag, the dictation's
// spans, line breaks in the source). Throws ContentError (BadMediaName) when clipName is not plain.
SentenceFields sentenceCardFields(const SentenceCard& card);

// The dictation answer alone, as it goes into the Dictation field.
std::string dictationHtml(const std::vector<AnswerWord>& answer);

// Text as it may stand in a field: invalid UTF-8 repaired, line breaks, tabs and no-break
// spaces made spaces, other control characters dropped (Anki's field separator among them). What Anki gets
// back when it strips the HTML of an escaped field, so the sort field and checksum start here.
std::string fieldPlainText(std::string_view text);

// fieldPlainText() with & < > " ' escaped as HTML, and [ as "&#91;".
std::string escapedFieldText(std::string_view text);

// A media file name Anki keeps as it is and that cannot leave its media folder or break out
// of "[sound:...]" or an attribute: 1 to 120 bytes of UTF-8, no path separator, no "..", no
// leading '.', no control characters and none of []<>:"'?*^|&.
bool isAnkiMediaName(std::string_view name);

// A stable media name for a sentence: "kestrin-" and 16 hex digits of a hash of noteKey, ".mp3".
std::string mediaNameForKey(std::string_view noteKey);

} // namespace kb
