#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kb {

// The parts of an http or https address a GET needs.
struct HttpUrl {
    bool tls = false;
    std::string host; // as written; IPv6 literals without brackets
    std::uint16_t port = 0;
    std::string target; // path and query as written, "/" when empty, no fragment

    // Anything but an http(s) address with a host is an HttpError.
    static HttpUrl parse(std::string_view url);

    // "host", or "host:port" whenever the port is not 80.
    std::string hostHeader() const;
    // The target for the request line: the UTF-8 bytes of non-ASCII characters, control
    // characters and blanks are percent-encoded ("%E8%AF%BE"); the rest, "%XX" sequences
    // included, goes out exactly as written.
    std::string requestTarget() const;
};

// text with each "%XX" turned into its byte; none when a "%" is not followed by two hex digits
// or one stands for a NUL byte.
std::optional<std::string> percentDecoded(std::string_view text);

// reference read against base as a browser reads a link (RFC 3986, section 5): relative paths,
// "/path", "//host/path" and whole addresses alike. None when either cannot be read.
std::optional<std::string> resolvedReference(std::string_view base, std::string_view reference);

} // namespace kb
