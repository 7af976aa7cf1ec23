// Server-given addresses (the audio address comes from the server) through the URL parser:
// whatever it accepts must make a request head that cannot be split or smuggled.
#include "FuzzChecks.h"
#include "content/HttpError.h"
#include "content/HttpUrl.h"

#include <string>

using namespace kb;
using kb::fuzz::expect;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    HttpUrl url;
    try {
        url = HttpUrl::parse(text);
    } catch (const HttpError&) {
        return 0;
    }
    expect(!url.host.empty(), "an accepted address has a host", text);
    expect(url.port != 0, "an accepted address has a port", text);
    const std::string target = url.requestTarget();
    const std::string host = url.hostHeader();
    expect(!target.empty() && target.front() == '/', "the request target starts with /", text);
    for (const char c : target + host) {
        const auto u = static_cast<unsigned char>(c);
        expect(u >= 0x20 && u != 0x7F, "request line and Host header hold no control characters", text);
    }
    expect(host.find(' ') == std::string::npos, "the Host header holds no blank", text);
    return 0;
}
