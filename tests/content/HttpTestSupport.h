#pragma once

#include "content/HttpClient.h"
#include "content/HttpError.h"
#include "content/MemorySink.h"

#include <functional>
#include <string>
#include <vector>

namespace kb::test {

// Records a client's progress events as "begin N", "work N" and "end".
struct ProgressLog {
    std::vector<std::string> events;

    HttpProgressHandlers handlers() {
        return {[this](std::uint64_t max) { events.push_back("begin " + std::to_string(max)); },
                [this](std::uint64_t count) { events.push_back("work " + std::to_string(count)); },
                [this] { events.push_back("end"); }};
    }
};

// Runs a GET that is expected to fail and returns its error.
inline HttpError expectHttpError(HttpClient& client, const std::string& url, BodySink& sink) {
    try {
        client.get(url, sink);
    } catch (const HttpError& e) {
        return e;
    }
    throw std::runtime_error("the GET of " + url + " succeeded");
}

inline std::string standardRequest(const std::string& target, const std::string& host,
                                   const std::string& extraLines = "") {
    return "GET " + target + " HTTP/1.1\r\nHost: " + host +
           "\r\nAccept: text/html, */*\r\nAccept-Encoding: identity\r\nUser-Agent: Kestrin Box/0.1.0.0\r\n" +
           extraLines + "\r\n";
}

} // namespace kb::test
