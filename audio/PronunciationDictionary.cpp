/*
 * Loads a pronouncing dictionary into a map from each word to its pronunciations, with numbered
 * variants filed under the base word in file order. Chosen words can be written back in the same
 * line format.
 */
#include "audio/PronunciationDictionary.h"

#include "audio/AudioError.h"

#include <fstream>
#include <sstream>

namespace kb {

PronunciationDictionary PronunciationDictionary::load(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw AudioError(AudioError::Kind::DictionaryUnreadable,
                         formatMessage("The pronouncing dictionary %s cannot be read.", file.string()),
                         file.string());
    PronunciationDictionary dictionary;
    // A bucket hint, so a large dictionary loads without repeated rehashing.
    dictionary.m_phones.reserve(140000);
    std::string line;
    while (std::getline(in, line)) {
        const auto space = line.find_first_of(" \t");
        // A line with no blank, or starting with one, has no word and is skipped.
        if (space == std::string::npos || space == 0)
            continue;
        std::string word = line.substr(0, space);
        // Variants are "word(2)": they are more ways to say the same word.
        if (const auto paren = word.find('('); paren != std::string::npos && paren > 0 && word.back() == ')')
            word.resize(paren);
        const auto phones = line.find_first_not_of(" \t", space);
        if (phones == std::string::npos)
            continue;
        // Trims trailing blanks and a carriage return, so CRLF files give the same phones.
        auto end = line.find_last_not_of(" \t\r");
        dictionary.m_phones[word].push_back(line.substr(phones, end + 1 - phones));
    }
    return dictionary;
}

bool PronunciationDictionary::contains(std::string_view word) const {
    return m_phones.find(std::string(word)) != m_phones.end();
}

std::vector<std::string> PronunciationDictionary::pronunciations(std::string_view word) const {
    const auto found = m_phones.find(std::string(word));
    return found == m_phones.end() ? std::vector<std::string>{} : found->second;
}

void PronunciationDictionary::writeSubset(const std::filesystem::path& file,
                                          const std::vector<std::string>& words) const {
    std::ostringstream out;
    for (const auto& word : words) {
        const auto found = m_phones.find(word);
        if (found == m_phones.end())
            continue;
        for (std::size_t i = 0; i < found->second.size(); ++i) {
            out << word;
            // The first entry is written bare and later ones as (2), (3) and so on, which load
            // folds back under one word.
            if (i > 0)
                out << '(' << i + 1 << ')';
            out << ' ' << found->second[i] << '\n';
        }
    }
    // A stream that fails to open or write also fails the flush, which throws.
    std::ofstream stream(file, std::ios::binary | std::ios::trunc);
    stream << out.str();
    if (!stream.flush())
        throw AudioError(
            AudioError::Kind::SpeechScratchFailed,
            formatMessage("The word list for the speech recogniser cannot be written to %s.", file.string()),
            file.string());
}

} // namespace kb
