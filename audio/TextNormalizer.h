#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kb {

// One word as a speaker says it, tied back to the part of the written text it comes from.
// A number gives several spoken words, all pointing at the same written token.
struct SpokenWord {
    std::string word;           // lower case, dictionary spelling ("don't", "nineteen")
    std::size_t textOffset = 0; // in bytes, into the text given
    std::size_t textLength = 0;
};

// Turns written English into the words a speaker says, for the pronouncing dictionary: case
// folded, punctuation dropped (apostrophes inside words kept), numbers, years, times, money,
// ordinals and percentages spelled out ("3" -> three, "1990" -> nineteen ninety, "2:30" ->
// two thirty, "$5" -> five dollars, "21st" -> twenty first). Text that is not English letters
// or digits is skipped.
class TextNormalizer {
public:
    static std::vector<SpokenWord> spokenWords(std::string_view text);

    // A whole number (0 to 999 999 999 999) in words: 105 -> "one hundred five".
    static std::string cardinal(std::int64_t number);
    // As a year is read: 1990 -> "nineteen ninety", 2005 -> "two thousand five", 1905 ->
    // "nineteen oh five".
    static std::string year(std::int64_t number);
    static std::string ordinal(std::int64_t number);
};

} // namespace kb
