#pragma once

#include "tests/support/LoopbackServer.h"

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kb::test {

// AnkiConnect as its documentation describes it, on 127.0.0.1: reads each POSTed request,
// records it, and answers with what the test's script says for it (a raw HTTP answer).
class FakeAnki {
public:
    using json = nlohmann::json;
    using Script = std::function<std::string(const json& request)>;

    // The usual answer: {"result": result, "error": null}.
    static std::string ok(const json& result) {
        return LoopbackServer::response("HTTP/1.1 200 OK",
                                        json{{"result", result}, {"error", nullptr}}.dump(),
                                        {"Content-Type: application/json"});
    }
    static std::string refused(const std::string& error) {
        return LoopbackServer::response("HTTP/1.1 200 OK", json{{"result", nullptr}, {"error", error}}.dump(),
                                        {"Content-Type: application/json"});
    }

    explicit FakeAnki(Script script)
        : script_(std::move(script))
        , server_([this](ServerConnection& connection) { serve(connection); }) {}

    std::string address() const { return server_.url("/").substr(0, server_.url("/").size() - 1); }
    std::vector<json> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::vector<std::string> actions() const {
        std::vector<std::string> out;
        for (const json& request : requests())
            out.push_back(request.value("action", ""));
        return out;
    }
    std::vector<std::string> heads() const { return server_.requests(); }

private:
    void serve(ServerConnection& connection) {
        while (const auto head = connection.readRequest()) {
            const auto body = connection.readBody(*head);
            if (!body)
                return;
            const json request = json::parse(*body, nullptr, false);
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(request);
            }
            if (!connection.send(script_(request)))
                return;
        }
    }

    Script script_;
    mutable std::mutex mutex_;
    std::vector<json> requests_;
    LoopbackServer server_;
};

// A script that answers each action from a table.
inline FakeAnki::Script answers(std::map<std::string, std::string> byAction) {
    return [byAction = std::move(byAction)](const FakeAnki::json& request) {
        const auto it = byAction.find(request.value("action", ""));
        return it != byAction.end() ? it->second : FakeAnki::refused("unsupported action");
    };
}

} // namespace kb::test
