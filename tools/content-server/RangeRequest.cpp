/*
 * Turns a Range header into one byte slice of a file of known size. Multiple ranges, other units
 * and malformed text all fall back to Whole. It also checks an If-Range value against the file's
 * strong ETag or its exact date.
 */
#include "tools/content-server/RangeRequest.h"

#include <charconv>
#include <optional>

namespace kb::server {

namespace {

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// The whole text must be digits. from_chars takes no sign and reports values past 2^64-1 as an
// error, so both give nothing.
std::optional<std::uint64_t> number(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace

RangeRequest RangeRequest::decide(std::string_view header, std::uint64_t size) {
    constexpr std::string_view kUnit = "bytes=";
    header = trim(header);
    if (header.substr(0, kUnit.size()) != kUnit)
        return {};
    const std::string_view rangeText = trim(header.substr(kUnit.size()));
    if (rangeText.find(',') != std::string_view::npos)
        return {};
    const std::size_t dash = rangeText.find('-');
    if (dash == std::string_view::npos)
        return {};
    const std::string_view firstText = trim(rangeText.substr(0, dash));
    const std::string_view lastText = trim(rangeText.substr(dash + 1));

    // Example: "bytes=-500" on a 1000-byte file gives Part from 500 for 500 bytes. On a 200-byte
    // file it gives the whole 200 from 0.
    if (firstText.empty()) {
        // "-N": the last N bytes.
        const auto suffix = number(lastText);
        if (!suffix)
            return {};
        if (*suffix == 0 || size == 0)
            return {Kind::Unsatisfiable, 0, 0};
        const std::uint64_t length = *suffix < size ? *suffix : size;
        return {Kind::Part, size - length, length};
    }
    const auto first = number(firstText);
    if (!first)
        return {};
    // last starts at the final byte and can only be lowered, so "bytes=0-9999" on a 1000-byte file
    // gives first 0 and length 1000.
    std::uint64_t last = size == 0 ? 0 : size - 1;
    if (!lastText.empty()) {
        const auto asked = number(lastText);
        if (!asked || *asked < *first)
            return {};
        if (*asked < last)
            last = *asked;
    }
    // "bytes=1000-" on a 1000-byte file is unsatisfiable, and on an empty file every first byte
    // is.
    if (*first >= size)
        return {Kind::Unsatisfiable, 0, 0};
    return {Kind::Part, *first, last - *first + 1};
}

bool ifRangeMatches(std::string_view ifRange, std::string_view etag, std::string_view lastModified) {
    ifRange = trim(ifRange);
    if (ifRange.empty())
        return false;
    // A quoted value is a tag and is compared byte for byte with ours. Anything else that is not
    // weak is compared as a date.
    if (ifRange.front() == '"')
        return ifRange == etag;
    if (ifRange.substr(0, 2) == "W/")
        return false;
    return ifRange == lastModified;
}

} // namespace kb::server
