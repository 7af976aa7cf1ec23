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
// keeps its table; a larger one keeps every so many rows of costs (never more than
// maxTableCells of them), finds the path through the last block of rows from there, then through
// the block before it, and so on, splitting again where a block is still too large. Each block
// is computed from the same costs the whole table would hold, so the path, ties included, is
// the one the whole table gives. Memory: at most 4 bytes per cell of maxTableCells per level of
// blocks, plus maxTableCells bytes of moves (about 20 MiB for a 1 MB text beside 20 minutes of
// speech, 40 MiB at most for texts up to a few times the longest recording); time: two to three
// times the whole table's.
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
