/*
 * Keeps a list's text once, together with the offset of every placeholder found left to right. It
 * can then produce any stretch of the answer in which a base address stands for each placeholder,
 * without building the substituted string. Answer positions are derived from text positions, plus
 * one shift per base that comes before them.
 */
#include "tools/content-server/ListText.h"

#include <algorithm>
#include <cstring>
#include <ranges>
#include <utility>

namespace kb::server {

ListText::ListText(std::string text, std::string_view placeholder)
    : text_(std::move(text))
    , placeholderBytes_(placeholder.size()) {
    if (placeholder.empty())
        return;
    // Each search starts after the previous match, so matches never overlap. For example, in
    // "aaaa" the placeholder "aa" is found at 0 and 2.
    for (std::size_t at = text_.find(placeholder); at != std::string::npos;
         at = text_.find(placeholder, at + placeholder.size()))
        placeholderAt_.push_back(at);
}

std::uint64_t ListText::sizeWith(std::string_view base) const {
    // Example: 100 bytes with 2 placeholders of 6 bytes and a 20-byte base give 100 - 12 + 40 =
    // 128.
    return text_.size() - placeholderAt_.size() * placeholderBytes_ + placeholderAt_.size() * base.size();
}

std::size_t ListText::copyOut(std::uint64_t offset, std::string_view base, char* out,
                              std::size_t size) const {
    const std::size_t count = placeholderAt_.size();
    // How far each placeholder moves in the answer: by the bases before it.
    const auto shift = static_cast<std::int64_t>(base.size()) - static_cast<std::int64_t>(placeholderBytes_);
    // With shift 14, placeholders at text offsets 10 and 50 give bases at answer offsets 10 and
    // 64.
    const auto baseStart = [&](std::size_t i) {
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(placeholderAt_[i]) +
                                          static_cast<std::int64_t>(i) * shift);
    };
    // The first base that does not end at or before offset.
    const auto indices = std::views::iota(std::size_t{0}, count);
    // Base ends only grow with i, so a binary search works. An offset inside a base picks that
    // base, and an offset just past it picks the next one.
    std::size_t next = *std::ranges::partition_point(
        indices, [&](std::size_t i) { return baseStart(i) + base.size() <= offset; });

    std::size_t done = 0;
    std::uint64_t at = offset;
    while (done < size) {
        if (next < count && at >= baseStart(next)) {
            const auto from = static_cast<std::size_t>(at - baseStart(next));
            const std::size_t n = std::min(base.size() - from, size - done);
            if (n > 0)
                std::memcpy(out + done, base.data() + from, n);
            done += n;
            at += n;
            // next moves on only once a base has been copied whole. A copy cut short by size
            // resumes inside the same base on the next call.
            if (from + n == base.size())
                ++next;
            continue;
        }
        // Outside a base, the text position is the answer position less one shift for each of the
        // next bases already passed.
        const auto textAt =
            static_cast<std::size_t>(static_cast<std::int64_t>(at) - static_cast<std::int64_t>(next) * shift);
        const std::size_t textEnd = next < count ? placeholderAt_[next] : text_.size();
        if (textAt >= textEnd)
            break; // the end of the text
        const std::size_t n = std::min(textEnd - textAt, size - done);
        std::memcpy(out + done, text_.data() + textAt, n);
        done += n;
        at += n;
    }
    return done;
}

} // namespace kb::server
