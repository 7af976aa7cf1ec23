#include "tools/content-server/ServerOptions.h"

#include <charconv>
#include <limits>
#include <string_view>

namespace kb::server {

namespace {

template <class Number> Number parseNumber(std::string_view option, std::string_view text) {
    Number value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        throw UsageError(std::string(option) + " wants a number, not \"" + std::string(text) + "\"");
    return value;
}

} // namespace

ServerOptions ServerOptions::parse(int argc, char** argv) {
    ServerOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (option == "-h" || option == "--help") {
            options.helpWanted = true;
            continue;
        }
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
        else
            throw UsageError("unknown option " + std::string(option));
    }
    if (options.helpWanted)
        return options;
    if (options.root.empty())
        throw UsageError("--root is required");
    if (options.certificateFile.empty() != options.privateKeyFile.empty())
        throw UsageError("--cert and --key go together");
    return options;
}

std::string ServerOptions::usage(const std::string& program) {
    return "usage: " + program +
           " --root DIR [--port N] [--bind ADDR] [--cert PEM --key PEM] [--throttle BYTES_PER_SEC]\n"
           "  --root DIR        content folder to serve (index.txt, updatehtml.txt, articles/, audios/, "
           "...)\n"
           "  --port N          port to listen on, 0 picks a free one (default 8123)\n"
           "  --bind ADDR       address to listen on (default 127.0.0.1)\n"
           "  --cert, --key     PEM certificate chain and private key: serve https\n"
           "  --throttle N      send file bodies at about N bytes a second (default: no limit)\n"
           "The first line on stdout is \"listening on <base address>\".\n";
}

} // namespace kb::server
