/*
 * Turns the command line into a ServerOptions and checks it. Every option except -h/--help takes
 * the next argument as its value. Numbers must parse in full through from_chars, and --public-base
 * is checked and normalised to a scheme, a host, an optional port and a path with no trailing "/".
 * Every refusal is a UsageError carrying a one-line reason. After the loop, help skips the
 * cross-option checks; otherwise a root is required, and a certificate and key must be given
 * together.
 */
#include "tools/content-server/ServerOptions.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>
#include <string_view>

namespace kb::server {

namespace {

// The whole text must be one number of the type: "80x" leaves end short, "70000" as uint16_t gives
// result_out_of_range, and "+5", " 5" or "-5" for an unsigned type fail to parse, so each is
// refused.
template <class Number> Number parseNumber(std::string_view option, std::string_view text) {
    Number value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        throw UsageError(std::string(option) + " wants a number, not \"" + std::string(text) + "\"");
    return value;
}

// parseNumber lets 0 through, and this refuses it, so the "0 means default" value of the
// connection limits is reached only by leaving the option out.
template <class Number> Number parsePositive(std::string_view option, std::string_view text) {
    const auto value = parseNumber<Number>(option, text);
    if (value == 0)
        throw UsageError(std::string(option) + " wants a number above 0");
    return value;
}

// These are the unreserved characters of an address. The cast keeps bytes above 0x7F from reaching
// isalnum as negative values.
bool isHostNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_' || c == '~';
}

bool isAddressLiteralChar(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
}

// The path goes into list lines split at '|' and into plain-text answers, so it keeps to
// the characters an address may carry unescaped, and a query or fragment has no place in it.
bool isPathChar(char c) {
    // Space, control bytes and DEL are refused by the range test. Bytes of 0x80 and up fail it
    // too, whether char is signed (negative, so not above ' ') or unsigned (not below 0x7F).
    constexpr std::string_view kRefused = "?#\"<>\\^`{|}";
    return c > ' ' && c < 0x7F && kRefused.find(c) == std::string_view::npos;
}

// Unlike --port, a port written in the base may not be 0; "" (from "host:") and "99999" are
// refused as well.
bool isPort(std::string_view text) {
    std::uint16_t port = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
    return !text.empty() && ec == std::errc() && end == text.data() + text.size() && port != 0;
}

// The size test keeps "[]" out of the literal branch, and it then fails as a name because '[' is
// no name character.
bool isHost(std::string_view host) {
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        return std::all_of(host.begin() + 1, host.end() - 1, isAddressLiteralChar);
    return !host.empty() && std::all_of(host.begin(), host.end(), isHostNameChar);
}

// "http(s)://host[:port][/path]" with the scheme in lower case and no trailing "/"; no
// user, query or fragment, since none of them belongs in a base that paths are appended to.
std::string checkedPublicBase(std::string_view text) {
    // Captures the view by value before the scheme is stripped, so the message quotes the whole
    // input as given.
    const auto refuse = [text]() {
        return UsageError("--public-base wants an http or https address such as "
                          "https://content.example.com, not \"" +
                          std::string(text) + "\"");
    };
    std::string base;
    for (std::string_view scheme : {"https://", "http://"}) {
        const std::string_view head = text.substr(0, scheme.size());
        const bool same = head.size() == scheme.size() &&
                          std::equal(head.begin(), head.end(), scheme.begin(), [](char a, char b) {
                              return std::tolower(static_cast<unsigned char>(a)) == b;
                          });
        if (same) {
            base = scheme;
            text.remove_prefix(scheme.size());
            break;
        }
    }
    if (base.empty())
        throw refuse();
    // The authority runs to the first "/". The path keeps that slash and is empty when there is
    // none.
    const std::size_t slash = text.find('/');
    const std::string_view authority = text.substr(0, slash);
    const std::string_view path = slash == std::string_view::npos ? std::string_view() : text.substr(slash);
    // A colon after the closing bracket of an address literal, or anywhere in a name,
    // starts the port.
    const std::size_t bracket = authority.rfind(']');
    // For "[::1]:8080", bracket is 4 and the colon is found at 5, so host is "[::1]". For
    // "example.com:443", bracket is npos and colon is 11. For "[::1]" alone, colon is npos and
    // host is the whole authority.
    const std::size_t colon = authority.find(':', bracket == std::string_view::npos ? 0 : bracket);
    const std::string_view host = authority.substr(0, colon);
    // Any "@" (user info) fails the host test, because it is no name character.
    if (!isHost(host) || (colon != std::string_view::npos && !isPort(authority.substr(colon + 1))) ||
        !std::all_of(path.begin(), path.end(), isPathChar))
        throw refuse();
    // The text after the scheme is appended as written, so only the scheme is lowered.
    base += text;
    while (base.back() == '/')
        base.pop_back();
    return base;
}

} // namespace

// argv[0] is skipped. A value is taken as given even when it looks like an option ("--root --port"
// sets root to "--port"), and a repeated option keeps its last value.
ServerOptions ServerOptions::parse(int argc, char** argv) {
    ServerOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (option == "-h" || option == "--help") {
            options.helpWanted = true;
            continue;
        }
        // A last argument with no value reads as a missing value when it starts with "--", and as
        // an unknown option otherwise.
        if (i + 1 >= argc)
            throw UsageError(option.substr(0, 2) == "--" ? std::string(option) + " needs a value"
                                                         : "unknown option " + std::string(option));
        const std::string_view value = argv[++i];
        if (option == "--port")
            options.port = parseNumber<std::uint16_t>(option, value);
        else if (option == "--root")
            options.root = value;
        else if (option == "--bind")
            options.bindAddress = value;
        else if (option == "--cert")
            options.certificateFile = value;
        else if (option == "--key")
            options.privateKeyFile = value;
        else if (option == "--throttle")
            options.throttleBytesPerSec = parseNumber<std::uint64_t>(option, value);
        else if (option == "--public-base")
            options.publicBase = checkedPublicBase(value);
        else if (option == "--max-connections")
            options.maxConnections = parsePositive<std::size_t>(option, value);
        else if (option == "--max-per-peer")
            options.maxConnectionsPerPeer = parsePositive<std::size_t>(option, value);
        else if (option == "--head-timeout-ms")
            options.headTimeoutMs = std::chrono::milliseconds(parsePositive<std::uint32_t>(option, value));
        else
            throw UsageError("unknown option " + std::string(option));
    }
    // Help returns before the required-option checks, so "--help" alone succeeds.
    if (options.helpWanted)
        return options;
    if (options.root.empty())
        throw UsageError("--root is required");
    // Refused when exactly one of the two is empty.
    if (options.certificateFile.empty() != options.privateKeyFile.empty())
        throw UsageError("--cert and --key go together");
    return options;
}

std::string ServerOptions::usage(const std::string& program) {
    return "usage: " + program +
           " --root DIR [--port N] [--bind ADDR] [--cert PEM --key PEM] [--throttle BYTES_PER_SEC]\n"
           "       [--public-base URL] [--max-connections N] [--max-per-peer N] [--head-timeout-ms MS]\n"
           "  --root DIR        content folder to serve (index.txt, updatehtml.txt, articles/, audios/, "
           "...)\n"
           "  --port N          port to listen on, 0 picks a free one (default 8123)\n"
           "  --bind ADDR       address to listen on (default 127.0.0.1)\n"
           "  --cert, --key     PEM certificate chain and private key: serve https\n"
           "  --throttle N      send file bodies at about N bytes a second (default: no limit)\n"
           "  --public-base URL the address clients use, written into the refresh list and audio\n"
           "                    addresses, e.g. https://content.example.com behind an https proxy\n"
           "                    (default: http or https and the Host header of each request)\n"
           "  --max-connections N\n"
           "                    connections held at once, more are closed at once (default 1024, or\n"
           "                    fewer when the open-file limit has no room for them)\n"
           "  --max-per-peer N  connections held at once from one address (default a quarter of\n"
           "                    --max-connections); behind a proxy, as many as --max-connections\n"
           "  --head-timeout-ms MS\n"
           "                    time a connection has to send a whole request head, from its start\n"
           "                    and again after each answer (default 10000)\n"
           "The first line on stdout is \"listening on <base address>\".\n";
}

} // namespace kb::server
