#pragma once

#include <string>
#include <vector>

namespace kb {

// A small trigram language model, in ARPA text, made from the words of the text a recording
// is expected to say. The text's own word sequences get most of the probability, so the
// recogniser follows them readily; discounting with back-off to every word of the text leaves
// it free to hear words skipped, repeated or in another order. Sentences follow one another
// as in the text, and each may also start an utterance on its own. Speech that is not in the
// text (a sentence the reader added, a remark) needs words to be heard as, or the recogniser
// forces the text's own words onto it: everyday words (everydayWords(), those the dictionary
// has) share a small part of the probability, outside every sequence of the text.
class TextLanguageModel {
public:
    static std::string arpa(const std::vector<std::vector<std::string>>& sentences,
                            const std::vector<std::string>& otherWords = {});
    static const std::vector<std::string>& everydayWords();
};

} // namespace kb
