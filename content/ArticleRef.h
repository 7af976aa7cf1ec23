#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kb {

// An article as the catalogue names it: its id, and the extra part the server sends beside it,
// and the course source it is from. Stored as "id|extra" (catalogue node data, the last article
// in the state file), with "source<TAB>" before it for any source but the content server given
// at start.
struct ArticleRef {
    std::string id;
    std::string extra;
    // The course source's key; "" for the content server given at start.
    std::string source;

    // The id is what stands before the first "|" (it may be empty: such an id is refused
    // where it is used), the extra all after it, further "|" included. A text without "|"
    // names no article. A tab before the first "|" ends the source's key: no id holds one.
    static std::optional<ArticleRef> parse(std::string_view text);
    // "[source<TAB>]id|extra", the text parse() reads back.
    std::string text() const;

    bool operator==(const ArticleRef&) const = default;
};

} // namespace kb
