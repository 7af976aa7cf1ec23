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
#include <vector>

namespace kb {

class TlsContext;

// The program's HTTP/1.1 client on libcurl: one request at a time, the exact request the
// content server expects, keep-alive, cookies per client object, a proxy chosen per address.
//
// get() and post() block, so a client lives on a worker thread; a stop request on its token cancels a
// running request from any thread at once, a name lookup included. Interim 1xx answers are
// skipped. Redirects are followed up to kMaxRedirects hops; an https chain never steps down to
// http (AddressPolicy). A 2xx answer is success and its body goes to the sink; any other
// status is an HttpError whose text is the status line; its body is not read (nor reported
// as progress): the connection is closed. What the server sends is bounded before it is held:
// the head here, bodies by the sink (see MemorySink). Failures are HttpError (see its kinds).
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
    // extraHeaders go with every hop of a redirect.
    HttpResponse get(std::string_view url, BodySink& body, const HttpHeaders& extraHeaders = {});
    // Sends requestBody with its Content-Type (and a Content-Length) after the standard headers,
    // then extraHeaders; the answer is read as for get(). A redirect is not followed (what a
    // POST becomes on the next hop is not the same request): it fails as a Status error.
    HttpResponse post(std::string_view url, std::string_view contentType, std::string_view requestBody,
                      BodySink& body, const HttpHeaders& extraHeaders = {});

    static constexpr int kMaxRedirects = 5;

    // Inside a running get() (from a progress handler): closes the connection at once and that
    // get() ends as a cancellation. Otherwise it just drops the kept connection.
    void disconnect();
    bool busy() const { return busy_; }

private:
    struct Transfer;
    struct Handles;
    // What a POST sends; GETs have none.
    struct Upload {
        std::string_view contentType;
        std::string_view bytes;
    };

    HttpResponse request(std::string_view url, const Upload* upload, BodySink& body,
                         const HttpHeaders& extraHeaders);
    std::vector<std::string> requestHeaders(const HttpUrl& url, const Upload* upload,
                                            const HttpHeaders& extraHeaders) const;
    // One hop: the answer, or the next address when it is a redirect.
    HttpResponse exchange(const HttpUrl& url, const Upload* upload, const HttpHeaders& extraHeaders,
                          BodySink& body, std::optional<std::string>& redirect);

    HttpClientOptions options_;
    std::unique_ptr<Handles> curl_;
    std::shared_ptr<const TlsContext> tls_;
    HttpProgressHandlers progress_;
    CookieJar cookies_;
    std::string userAgent_;
    std::chrono::steady_clock::time_point deadline_;
    bool busy_ = false;
    bool disconnectAsked_ = false;
};

} // namespace kb
