#include "content/ArticleRef.h"

namespace kb {

namespace {
constexpr char kSeparator = '|';
}

std::optional<ArticleRef> ArticleRef::parse(std::string_view text) {
    const std::size_t separator = text.find(kSeparator);
    if (separator == std::string_view::npos)
        return std::nullopt;
    return ArticleRef{std::string(text.substr(0, separator)), std::string(text.substr(separator + 1))};
}

std::string ArticleRef::text() const {
    return id + kSeparator + extra;
}

} // namespace kb
