#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kb {

// The recogniser's pronouncing dictionary (CMU format: "word PH ON ES", variants as "word(2)").
// Read once per job; used to keep unknown words out of the language model made from a text,
// and to give the decoder a dictionary of just that text's words, which loads much faster.
class PronunciationDictionary {
public:
    // Throws kb::Error when the file cannot be read.
    static PronunciationDictionary load(const std::filesystem::path& file);

    bool contains(std::string_view word) const;
    // Every pronunciation of word, variants included; empty when it is not in the dictionary.
    std::vector<std::string> pronunciations(std::string_view word) const;
    std::size_t size() const { return m_phones.size(); }

    // Writes the entries of words (those it has) in the decoder's format.
    void writeSubset(const std::filesystem::path& file, const std::vector<std::string>& words) const;

private:
    std::unordered_map<std::string, std::vector<std::string>> m_phones;
};

} // namespace kb
