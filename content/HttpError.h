#pragma once

#include "common/Error.h"
#include "content/HttpResponse.h"

namespace kb {

// A GET that did not succeed. Transport: no connection, TLS, time-outs, broken answers.
// Status: a non-2xx answer; the text is its status line. Cancelled: disconnect() or a stop
// request ended it; the text is "Connection Closed Gracefully." and the response tells how
// far the body had come. A connection that could not be made keeps the system's reason
// (systemError: ECONNREFUSED when nothing listens), 0 otherwise.
class HttpError : public Error {
public:
    enum class Kind { Transport, Status, Cancelled };

    HttpError(Kind kind, const std::string& text, HttpResponse response = {})
        : Error(text)
        , kind_(kind)
        , response_(std::move(response)) {}

    Kind kind() const { return kind_; }
    bool cancelled() const { return kind_ == Kind::Cancelled; }
    const HttpResponse& response() const { return response_; }
    void setResponse(HttpResponse response) { response_ = std::move(response); }
    int systemError() const { return systemError_; }
    void setSystemError(int systemError) { systemError_ = systemError; }

private:
    Kind kind_;
    HttpResponse response_;
    int systemError_ = 0;
};

inline constexpr std::string_view kClosedGracefullyText = "Connection Closed Gracefully.";

} // namespace kb
