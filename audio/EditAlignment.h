#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

namespace kb {

// The cheapest way to turn a text's words into the words heard (each word paired, substituted,
// deleted or inserted), as the classic table of edit distances gives it, in bounded memory.
//
// The whole table of moves takes a byte per cell: text words times heard words, which for a
// long page beside a long recording runs to gigabytes. A stretch of up to maxTableCells cells
// keeps its table; a larger one keeps the costs of every so many rows (maxTableCells bytes of
// them), finds the path through the last block of rows from there, then through the block
// before it, and so on, splitting a block again while it is too large. Each block is computed
// from the same costs the whole table would hold, so the path, ties included, is the one the
// whole table gives. Memory: maxTableCells bytes for each level of blocks, and as many for the
// moves: 8 MiB for a 1 MB text beside 20 minutes of speech, 12 to 16 MiB for a text a few times
// as long as 3 hours of speech. Time: two to four times the whole table's.
class EditAlignment {
public:
    static constexpr std::size_t kUnpaired = std::numeric_limits<std::size_t>::max();
    static constexpr std::uint32_t kEditCost = 10;
    static constexpr std::size_t kMaxTableCells = std::size_t(4) << 20;

    struct Pair {
        std::size_t heard = kUnpaired; // index into heard
        bool exact = false;            // the same word
    };

    // text and heard are word ids (the same id, the same word). insertCost has text.size() + 1
    // entries: [i] is what a heard word not in the text costs after the text's first i words.
    // A substitution or deletion costs kEditCost. Of equal paths, the one found walking back
    // from the end that pairs words there, else deletes a text word, else inserts a heard one.
    // Returns one entry per text word.
    static std::vector<Pair> align(std::span<const std::uint32_t> text, std::span<const std::uint32_t> heard,
                                   std::span<const std::uint32_t> insertCost,
                                   std::size_t maxTableCells = kMaxTableCells);
};

} // namespace kb
