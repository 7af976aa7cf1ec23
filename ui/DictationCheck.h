#pragma once

#include <QString>

#include <vector>

namespace kb {

// One word of a checked dictation answer, in the order of the sentence.
struct MarkedWord {
    enum class Kind {
        Right,  // heard as written
        Wrong,  // written, but another word was said
        Missed, // said, but not written
        Extra,  // written, but not said
    };
    Kind kind = Kind::Right;
    QString written;  // as the learner wrote it; "" for a missed word
    QString expected; // as the transcript has it; "" for an extra word
};

// Compares a dictation answer with the transcript's text word by word, as a learner would
// mark it by hand: case and punctuation do not count, and the fewest marks explain the
// difference. Chinese and Japanese characters count as a word each, since they are written
// without spaces.
std::vector<MarkedWord> checkDictation(const QString& expected, const QString& written);

// How many of the transcript's words the answer got right, and how many it has.
int rightWords(const std::vector<MarkedWord>& marked);
int expectedWords(const std::vector<MarkedWord>& marked);

} // namespace kb
