#pragma once

#include "content/BodySink.h"
#include "content/CookieJar.h"
#include "content/HttpClientOptions.h"
#include "content/HttpProgressHandlers.h"
#include "content/HttpResponse.h"
#include "content/HttpUrl.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace boost::asio {
class io_context;
}

namespace kb {

class HttpConnection;
class TlsContext;

// The program's HTTP/1.1 client: one request at a time, the exact request the content
// server expects, keep-alive to the same host and port, cookies per client object.
//
// get() blocks, so a client lives on a worker thread; a stop request on its token cancels a
// running request from any thread. Interim 1xx
// answers are skipped. A 2xx answer is success and its body goes to the sink; any other
// status, redirects included, is an HttpError whose text is the status line; its body is not
// read (nor reported as progress): the connection is closed. What the server sends is bounded before it is
// held: header, chunk extensions and trailer here, bodies by the sink (see MemorySink). Failures are
// HttpError (see its kinds).
class HttpClient {
public:
    explicit HttpClient(HttpClientOptions options = {});
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Defaults to "Kestrin Box/" and the program version.
    void setUserAgent(std::string userAgent) { userAgent_ = std::move(userAgent); }
    const std::string& userAgent() const { return userAgent_; }

    // Without a TLS layer an https address fails with "IOHandler value is not valid".
    void setTls(std::shared_ptr<const TlsContext> tls) { tls_ = std::move(tls); }
    bool hasTls() const { return tls_ != nullptr; }

    void setProgressHandlers(HttpProgressHandlers handlers) { progress_ = std::move(handlers); }
    // A stop request on this token ends the running (or next) request as a cancellation. A
    // client that serves one request after another on a worker thread gets a fresh token for
    // each, so one cancelled request does not cancel the next.
    void setStopToken(std::stop_token stopToken) { options_.stopToken = std::move(stopToken); }

    // extraHeaders go after the standard ones (e.g. Range for one resumed download); with
    // none the request is exactly the standard one. A second get() while one runs (from a
    // progress handler) is refused with an HttpError.
    HttpResponse get(std::string_view url, BodySink& body, const HttpHeaders& extraHeaders = {});

    // Inside a running get() (from a progress handler): closes the connection at once and that
    // get() ends as a cancellation. Otherwise it just drops the kept connection.
    void disconnect();
    bool busy() const { return busy_; }

private:
    std::string buildRequest(const HttpUrl& url, const HttpHeaders& extraHeaders) const;
    std::optional<HttpResponse> exchange(const HttpUrl& url, const std::string& request, BodySink& body,
                                         bool mayRetry);
    void waitHook();
    void endProgress() noexcept;

    HttpClientOptions options_;
    std::unique_ptr<boost::asio::io_context> io_;
    std::unique_ptr<HttpConnection> connection_;
    std::shared_ptr<const TlsContext> tls_;
    HttpProgressHandlers progress_;
    CookieJar cookies_;
    std::string userAgent_;
    bool busy_ = false;
};

} // namespace kb
