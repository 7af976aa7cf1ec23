#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kb {

// An article as the catalogue names it: its id, and the extra part the server sends beside it.
// Stored and sent as "id|extra" (catalogue node data, the last article in the state file).
struct ArticleRef {
    std::string id;
    std::string extra;

    // The id is what stands before the first "|" (it may be empty: such an id is refused
    // where it is used), the extra all after it, further "|" included. A text without "|"
    // names no article.
    static std::optional<ArticleRef> parse(std::string_view text);
    // "id|extra", the text parse() reads back.
    std::string text() const;

    bool operator==(const ArticleRef&) const = default;
};

} // namespace kb
