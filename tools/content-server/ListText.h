#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kb::server {

// A list as the server sends it, read once and shared by every answer that sends it. Its
// placeholders are found once; each answer puts its own base address in their place as its
// bytes go out, so clients that reach the server by different names still share one copy.
class ListText {
public:
    // An empty placeholder leaves the text as it is.
    ListText(std::string text, std::string_view placeholder);

    // The list as read.
    const std::string& text() const { return text_; }
    // The answer's size with base in place of every placeholder.
    std::uint64_t sizeWith(std::string_view base) const;
    // Copies the answer's bytes from offset on into out, at most size of them; returns how
    // many, 0 at the end.
    std::size_t copyOut(std::uint64_t offset, std::string_view base, char* out, std::size_t size) const;

private:
    std::string text_;
    std::size_t placeholderBytes_;
    // Where each placeholder starts in text_, in order, none overlapping.
    std::vector<std::size_t> placeholderAt_;
};

} // namespace kb::server
