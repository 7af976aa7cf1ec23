/*
 * Reads and writes the "[source<TAB>]id|extra" form of an ArticleRef, splitting at the first "|".
 */
#include "content/ArticleRef.h"

namespace kb {

namespace {
constexpr char kSeparator = '|';
constexpr char kSourceEnd = '\t';
} // namespace

std::optional<ArticleRef> ArticleRef::parse(std::string_view text) {
    const std::size_t separator = text.find(kSeparator);
    if (separator == std::string_view::npos)
        return std::nullopt;
    std::string_view id = text.substr(0, separator);
    std::string source;
    // Only the part before "|" is searched for the tab: "s\t7|x|y" gives source "s", id "7" and
    // extra "x|y".
    if (const std::size_t sourceEnd = id.find(kSourceEnd); sourceEnd != std::string_view::npos) {
        source = id.substr(0, sourceEnd);
        id.remove_prefix(sourceEnd + 1);
    }
    return ArticleRef{std::string(id), std::string(text.substr(separator + 1)), std::move(source)};
}

std::string ArticleRef::text() const {
    return (source.empty() ? std::string() : source + kSourceEnd) + id + kSeparator + extra;
}

} // namespace kb
