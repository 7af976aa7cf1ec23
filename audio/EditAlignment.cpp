#include "audio/EditAlignment.h"

#include <algorithm>
#include <utility>

namespace kb {

namespace {

enum class Link : std::uint8_t { Match, Substitute, Delete, Insert };

using Row = std::vector<std::uint32_t>;

struct Problem {
    std::span<const std::uint32_t> text;
    std::span<const std::uint32_t> heard;
    std::span<const std::uint32_t> insertCost;
    std::size_t maxTableCells = 0;
    std::vector<EditAlignment::Pair>& pairs;
};

// Row i of costs (i text words) over columns [0, width), from row i - 1; with links, the move
// that reached each cell too.
template <bool kLinks>
void nextRow(const Problem& problem, std::size_t i, const std::uint32_t* above, std::uint32_t* row,
             std::size_t width, Link* links) {
    constexpr std::uint32_t kEdit = EditAlignment::kEditCost;
    row[0] = std::uint32_t(i) * kEdit;
    if constexpr (kLinks)
        links[0] = Link::Delete;
    const std::uint32_t word = problem.text[i - 1];
    const std::uint32_t insert = problem.insertCost[i];
    for (std::size_t j = 1; j < width; ++j) {
        const bool same = problem.heard[j - 1] == word;
        std::uint32_t best = above[j - 1] + (same ? 0 : kEdit);
        Link link = same ? Link::Match : Link::Substitute;
        if (above[j] + kEdit < best) {
            best = above[j] + kEdit;
            link = Link::Delete;
        }
        if (row[j - 1] + insert < best) {
            best = row[j - 1] + insert;
            link = Link::Insert;
        }
        row[j] = best;
        if constexpr (kLinks)
            links[j] = link;
    }
}

// Walks the path back from (lastRow, lastColumn) to row firstRow, whose costs are start
// (columns 0 to lastColumn at least), pairing the words on the way; returns the column where
// the path meets firstRow.
std::size_t walkBack(const Problem& problem, std::size_t firstRow, const Row& start, std::size_t lastRow,
                     std::size_t lastColumn) {
    const std::size_t width = lastColumn + 1;
    const std::size_t rows = lastRow - firstRow;
    if (rows == 0)
        return lastColumn;
    if (rows == 1 || rows * width <= problem.maxTableCells) {
        std::vector<Link> links(rows * width);
        Row above(start.begin(), start.begin() + std::ptrdiff_t(width));
        Row row(width);
        for (std::size_t k = 1; k <= rows; ++k) {
            nextRow<true>(problem, firstRow + k, above.data(), row.data(), width, &links[(k - 1) * width]);
            std::swap(above, row);
        }
        std::size_t i = lastRow;
        std::size_t j = lastColumn;
        while (i > firstRow) {
            const Link link = links[(i - firstRow - 1) * width + j];
            if (j > 0 && (link == Link::Match || link == Link::Substitute)) {
                problem.pairs[i - 1] = {j - 1, link == Link::Match};
                --i;
                --j;
            } else if (link == Link::Delete || j == 0) {
                --i;
            } else {
                --j;
            }
        }
        return j;
    }
    // Too large for one table: costs kept at the start of each block (as many bytes of them as
    // the table may have), the blocks walked last first.
    const std::size_t blocks =
        std::clamp<std::size_t>(problem.maxTableCells / (width * sizeof(std::uint32_t)), 2, rows);
    const auto blockStart = [&](std::size_t b) { return firstRow + rows * b / blocks; };
    std::vector<Row> starts;
    starts.reserve(blocks - 1);
    Row above(start.begin(), start.begin() + std::ptrdiff_t(width));
    Row row(width);
    for (std::size_t i = firstRow + 1, b = 1; b < blocks; ++i) {
        nextRow<false>(problem, i, above.data(), row.data(), width, nullptr);
        std::swap(above, row);
        if (i == blockStart(b)) {
            starts.push_back(above);
            ++b;
        }
    }
    above = {};
    row = {};
    std::size_t column = lastColumn;
    for (std::size_t b = blocks; b-- > 0;) {
        column = walkBack(problem, blockStart(b), b == 0 ? start : starts[b - 1], blockStart(b + 1), column);
        if (b > 0)
            starts.pop_back();
    }
    return column;
}

} // namespace

std::vector<EditAlignment::Pair> EditAlignment::align(std::span<const std::uint32_t> text,
                                                      std::span<const std::uint32_t> heard,
                                                      std::span<const std::uint32_t> insertCost,
                                                      std::size_t maxTableCells) {
    std::vector<Pair> pairs(text.size());
    if (text.empty() || heard.empty())
        return pairs;
    Problem problem{text, heard, insertCost, std::max<std::size_t>(1, maxTableCells), pairs};
    Row first(heard.size() + 1);
    for (std::size_t j = 1; j < first.size(); ++j)
        first[j] = first[j - 1] + insertCost[0];
    // Along the top row the path only passes heard words over: nothing more to pair.
    walkBack(problem, 0, first, text.size(), heard.size());
    return pairs;
}

} // namespace kb
