#pragma once

#include <string>
#include <vector>

namespace kb {

// A small trigram language model, in ARPA text, made from the words of the text a recording
// is expected to say. The text's own word sequences get most of the probability, so the
// recogniser follows them readily; discounting with back-off to every word of the text leaves
// it free to hear words skipped, repeated or in another order. Sentences follow one another
// as in the text, and each may also start an utterance on its own.
class TextLanguageModel {
public:
    static std::string arpa(const std::vector<std::vector<std::string>>& sentences);
};

} // namespace kb
