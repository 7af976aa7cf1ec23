#pragma once

#include <cstdint>
#include <string_view>

namespace kb {

// The note type sentence cards are made with, the same in a package and through AnkiConnect:
// the fields of kSentenceFieldNames and one listening card, whose front plays the clip and
// whose back shows the sentence, its translation, the last dictation answer and the source.
struct SentenceNoteType {
    static constexpr std::string_view kName = "Kestrin Box Sentence";
    // Fixed, so a second package finds the note type the first one brought.
    static constexpr std::int64_t kId = 1586431470213;
    // When the note type last changed: Anki keeps the newer of two with the same id, so a learner's
    // own changes to it survive importing another package. Raise it when the templates change.
    static constexpr std::int64_t kModifiedSecs = 1718000000;
    static constexpr std::string_view kCardName = "Listening";

    static constexpr std::string_view kFront = "<div class=\"prompt\">{{Audio}}</div>\n";
    static constexpr std::string_view kBack =
        "{{FrontSide}}\n"
        "<hr id=\"answer\">\n"
        "<div class=\"text\">{{Text}}</div>\n"
        "{{#Translation}}<div class=\"translation\">{{Translation}}</div>{{/Translation}}\n"
        "{{#Dictation}}<div class=\"dictation\">{{Dictation}}</div>{{/Dictation}}\n"
        "{{#Source}}<div class=\"source\">{{Source}}</div>{{/Source}}\n";
    static constexpr std::string_view kCss =
        ".card { font-family: sans-serif; font-size: 22px; text-align: center; color: #222; "
        "background: #fff; }\n"
        ".nightMode.card, .night_mode .card { color: #ddd; background: #2b2b2b; }\n"
        ".text { font-size: 26px; margin: 0.4em 0; }\n"
        ".translation { color: #666; }\n"
        ".dictation { margin-top: 0.8em; font-size: 18px; }\n"
        ".dictation .right { color: #2e7d32; }\n"
        ".dictation .wrong, .dictation .missed { color: #c62828; }\n"
        ".dictation .said { text-decoration: line-through; opacity: 0.7; }\n"
        ".dictation .missed { text-decoration: underline dotted; }\n"
        ".dictation .extra { color: #888; text-decoration: line-through; }\n"
        ".source { margin-top: 1em; color: #888; font-size: 14px; }\n";
};

} // namespace kb
