#pragma once

#include <stdexcept>
#include <string>

namespace kb {

// Every failure the program reports carries a UTF-8 text meant for the user.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& text)
        : std::runtime_error(text) {}
};

// "%s"/"%d" style texts are fixed by the program's messages; this fills the one placeholder.
std::string formatMessage(std::string_view pattern, std::string_view value);

} // namespace kb
