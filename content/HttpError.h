#pragma once

#include "common/Error.h"
#include "content/HttpResponse.h"

#include <string>
#include <utility>

namespace kb {

// A GET that did not succeed. Transport: no connection, TLS, time-outs, broken answers.
// Status: a non-2xx answer; the text is its status line. Cancelled: disconnect() or a stop
// request ended it; the text is "Connection Closed Gracefully." and the response tells how
// far the body had come. A connection that could not be made keeps the system's reason
// (systemError: ECONNREFUSED when nothing listens), 0 otherwise. The text is the one the
// program has always shown; the cause says what happened, for the window to word.
class HttpError : public Error {
public:
    enum class Kind { Transport, Status, Cancelled };
    enum class Cause {
        // Only the text says (libcurl's own words), or the kind says it all.
        Other,
        // The address cannot be used (detail: the address or its scheme).
        BadAddress,
        // The host's name does not resolve.
        HostNotFound,
        // No connection to the server (systemError), or to the proxy (detail: its address).
        NotConnected,
        ProxyNotConnected,
        // The proxy refused to open the way (detail: its status code).
        ProxyRefused,
        // libcurl's time-out (connecting or answering), the idle read's, the whole request's.
        ConnectTimedOut,
        ReadTimedOut,
        RequestTimedOut,
        // No secure connection: the server's certificate failed verification, or the TLS
        // handshake failed (detail: OpenSSL's or libcurl's reason).
        TlsUntrusted,
        TlsFailed,
        // An https address with no TLS set up.
        NoTls,
        // Redirects: too many, to an address that is not secure, to one that is not valid.
        TooManyRedirects,
        InsecureRedirect,
        BadRedirect,
        // The answer is not valid HTTP (header or line limits, chunks, interim answers).
        BadAnswer,
        // The body is larger than the request allows (detail: the limit, e.g. "16 MiB").
        TooLarge,
        // The connection ended before the answer was whole.
        Closed,
        // The client's own state: busy with another request, or libcurl not set up.
        ClientFault,
    };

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
    Cause cause() const { return cause_; }
    const std::string& detail() const { return detail_; }
    // Sets the cause, for throwing in one expression.
    HttpError& because(Cause cause, std::string detail = {}) {
        cause_ = cause;
        detail_ = std::move(detail);
        return *this;
    }

private:
    Kind kind_;
    HttpResponse response_;
    int systemError_ = 0;
    Cause cause_ = Cause::Other;
    std::string detail_;
};

inline constexpr std::string_view kClosedGracefullyText = "Connection Closed Gracefully.";

} // namespace kb
