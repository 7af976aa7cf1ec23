/*
 * Compares dotted decimal version texts. parseVersion splits a text at each dot into 64-bit
 * numbers, or rejects it. isNewerVersion compares the two lists position by position, padding the
 * shorter one with zeros.
 */
#include "common/VersionNumber.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <vector>

namespace kb {

namespace {

std::optional<std::vector<std::uint64_t>> parseVersion(std::string_view text) {
    std::vector<std::uint64_t> numbers;
    while (true) {
        const std::size_t dot = text.find('.');
        const std::string_view part = text.substr(0, dot);
        std::uint64_t value = 0;
        const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
        // Rejects empty parts, signs, spaces, trailing characters and numbers too big for 64 bits,
        // so "1..2", "1." and "1.2a" all fail.
        if (part.empty() || ec != std::errc() || end != part.data() + part.size())
            return std::nullopt;
        numbers.push_back(value);
        if (dot == std::string_view::npos)
            return numbers;
        text.remove_prefix(dot + 1);
    }
}

} // namespace

bool isNewerVersion(std::string_view announced, std::string_view running) {
    const auto a = parseVersion(announced);
    const auto r = parseVersion(running);
    if (!a || !r)
        return false;
    const std::size_t count = std::max(a->size(), r->size());
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t x = i < a->size() ? (*a)[i] : 0;
        const std::uint64_t y = i < r->size() ? (*r)[i] : 0;
        // The first differing number decides: "1.10" against "1.9" stops at 10 > 9.
        if (x != y)
            return x > y;
    }
    // The versions are equal after padding, so announced is not newer.
    return false;
}

} // namespace kb
