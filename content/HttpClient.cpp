/*
 * Runs HTTP/1.1 GETs and POSTs over libcurl, one at a time per client, and follows redirects
 * without libcurl's help. request checks the busy flag and stop token and calls exchange once per
 * hop; exchange resets the reused easy handle, sets it up and drives it through the multi handle
 * in a poll loop that enforces cancellation, the total deadline, the idle-read timeout and the
 * payload floor. libcurl's callbacks feed a Transfer, which reads the head, stores cookies,
 * records a redirect or the first failure, and streams body blocks to the sink. Stored failures
 * are rethrown after the loop; libcurl's codes become HttpErrors in transportError.
 */
#include "content/HttpClient.h"

#include "common/Product.h"
#include "common/Version.h"
#include "content/AddressPolicy.h"
#include "content/HttpError.h"
#include "content/TlsContext.h"

#include <cstring>
#include <exception>
#include <mutex>

#include <curl/curl.h>
#include <openssl/x509.h>
#include <strings.h>

namespace kb {

namespace {

using Clock = std::chrono::steady_clock;

// Counted after the line's CR and LF are stripped; a longer header line ends the transfer as a
// BadAnswer.
constexpr std::size_t kMaxLineChars = 16384;
// Below libcurl's own bound (300 KiB), so that the refusal is worded here.
constexpr std::size_t kMaxHeaderBytes = 256 * 1024;
// libcurl's receive buffer size; one such block is also part of the framing allowance.
constexpr long kBlockBytes = 32768;
// A chunked body's framing (sizes, extensions, trailers) may exceed its content by this much,
// and by kMaxFramingPerContentByte times the content: real servers stay far below (a few
// bytes per chunk of kilobytes), a server streaming nothing but framing is stopped early.
constexpr std::uint64_t kFramingAllowanceBytes = 64 * 1024 + kBlockBytes;
// Worked: with 1000 content bytes, framing may reach 98304 + 8 × 1000 = 106304 bytes before the
// transfer fails.
constexpr std::uint64_t kMaxFramingPerContentByte = 8;
// 100 Continue, 103 Early Hints: a server has no reason to send more than a few.
constexpr int kMaxInterimAnswers = 16;
constexpr int kInterimClass = 1;
constexpr int kSuccessClass = 2;
constexpr int kRedirectClass = 3;
// A status's class is its hundreds digit: 404 / 100 = 4, 103 / 100 = 1.
constexpr int kStatusClassDivisor = 100;
constexpr int kSwitchingProtocols = 101;
// The texts that the HttpErrors thrown here carry.
constexpr std::string_view kNoTlsText = "IOHandler value is not valid";
constexpr std::string_view kMaxLineText = "Max line length exceeded.";
constexpr std::string_view kBusyText = "The connection is busy with another request.";
constexpr std::string_view kInterimText = "The server sent too many interim answers.";
constexpr std::string_view kHeaderLimitText = "The server's answer is not valid HTTP (header limit exceeded)";
constexpr std::string_view kConnectTimedOutText = "Connect timed out.";
constexpr std::string_view kReadTimedOutText = "Read timed out.";
constexpr std::string_view kRequestTimedOutText = "Request timed out.";
constexpr std::string_view kTlsFailedText = "Error connecting with SSL.\n";
constexpr std::string_view kTooManyRedirectsText = "The server redirected more than 5 times.";
constexpr std::string_view kInsecureRedirectText = "The server redirected to an address that is not secure.";
constexpr std::string_view kBadRedirectText = "The server redirected to an address that is not valid.";
constexpr std::string_view kNoCurlText = "libcurl cannot be set up.";
constexpr std::string_view kBadChunksText = "The server's chunked answer is not valid HTTP.";
constexpr std::string_view kFramingText = "The server's answer is mostly framing, not content.";
constexpr std::string_view kProxyUnreachableText = "Cannot reach the proxy ";
constexpr std::string_view kProxyRefusedText = "The proxy refused the connection (HTTP ";

bool isInterim(int status) {
    // 101 would switch to another protocol, which this client never asks for.
    return status / kStatusClassDivisor == kInterimClass && status != kSwitchingProtocols;
}

// Header names are compared without regard to case; the size check comes first, so strncasecmp
// never reads past the shorter one.
bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Only spaces and tabs are trimmed, the blanks HTTP allows around header values.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// A Content-Length of up to 19 digits: nineteen nines is below 2^64, so the sum cannot overflow. A
// sign, a blank, any other character or empty text gives none, and the length stays unknown.
std::optional<std::uint64_t> parseLength(std::string_view text) {
    if (text.empty() || text.size() > 19)
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

std::string curlUrl(const HttpUrl& url) {
    const bool ipv6 = url.host.find(':') != std::string::npos;
    return std::string(url.tls ? "https://" : "http://") + (ipv6 ? "[" + url.host + "]" : url.host) + ":" +
           std::to_string(url.port) + url.requestTarget();
}

// Where a Location leads from base; relative ones are read against it, as a browser would.
// One that cannot be read is an error of the server's.
std::string resolvedAddress(const std::string& base, const std::string& location) {
    if (auto resolved = resolvedReference(base, location))
        return std::move(*resolved);
    throw HttpError(HttpError::Kind::Transport, std::string(kBadRedirectText))
        .because(HttpError::Cause::BadRedirect);
}

void initialiseCurlOnce() {
    static std::once_flag once;
    // curl_global_init runs once for the whole process, whichever thread first builds a client.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

// The handles a client keeps: one transfer handle reused for every request and the multi
// handle that drives it and holds the kept connections.
struct HttpClient::Handles {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;

    // Either handle failing to appear ends construction with a ClientFault HttpError.
    Handles() {
        initialiseCurlOnce();
        multi = curl_multi_init();
        easy = curl_easy_init();
        if (!multi || !easy)
            throw HttpError(HttpError::Kind::Transport, std::string(kNoCurlText))
                .because(HttpError::Cause::ClientFault);
    }
    ~Handles() {
        curl_easy_cleanup(easy);
        curl_multi_cleanup(multi);
    }
    // Closes every kept connection.
    void dropConnections() {
        // The connection cache lives in the multi handle, so a fresh one starts with none. It is
        // called only while no request runs, when the easy handle is not attached.
        curl_multi_cleanup(multi);
        multi = curl_multi_init();
    }
};

// What one hop's callbacks share with the loop that drives it.
struct HttpClient::Transfer {
    HttpClient& client;
    const HttpUrl& url;
    BodySink& body;
    HttpResponse response;
    std::string peerName; // checked by OpenSSL; empty through a TLS proxy
    // The first failure a callback meets, rethrown by exchange once the poll loop ends.
    std::exception_ptr failure;
    // Set by headEnded for a 3xx with a Location: the absolute address of the next hop.
    std::optional<std::string> redirect;
    // Empty until the request is sent or the first head line arrives; the idle timeout counts from
    // it.
    std::optional<Clock::time_point> lastActivity;
    std::size_t headerBytes = 0;     // the head's and then the trailer's: one cap for both
    std::uint64_t bodyWireBytes = 0; // the body as it came, framing included
    int interimAnswers = 0;
    bool headDone = false;
    bool progressBegun = false;
    // libcurl's error buffer, zeroed so that an empty text means libcurl wrote none and
    // transportError falls back to curl_easy_strerror.
    char errorText[CURL_ERROR_SIZE] = {};

    Transfer(HttpClient& owner, const HttpUrl& address, BodySink& sink)
        : client(owner)
        , url(address)
        , body(sink) {}

    // fail keeps only the first failure, so the error reported is the one that stopped the
    // transfer, not its knock-on effects.
    void fail(HttpError::Kind kind, std::string_view text, HttpError::Cause cause = HttpError::Cause::Other) {
        if (!failure)
            failure = std::make_exception_ptr(HttpError(kind, std::string(text)).because(cause));
    }

    void beginProgress() {
        progressBegun = true;
        // begin gets the announced length, or 0 when none was given.
        if (client.progress_.begin)
            client.progress_.begin(response.contentLength.value_or(0));
    }

    void endProgress() noexcept {
        if (!progressBegun)
            return;
        progressBegun = false;
        // end must come even on failure; an exception from it must not hide the first one.
        try {
            if (client.progress_.end)
                client.progress_.end();
        } catch (...) {
        }
    }

    // The head of the final answer is whole: a redirect ends the hop, an error answer the
    // request, a success goes on to the body.
    void headEnded() {
        // Set-Cookie is stored for redirect answers too, so the next hop already sends the cookie.
        headDone = true;
        for (const auto& [name, value] : response.headers)
            if (sameName(name, "Set-Cookie"))
                client.cookies_.store(url.host, value, url.tls);
        // A 3xx without Location is not followed: it falls to the status check below and fails as
        // a Status error, as a bare 304 would.
        if (response.status / kStatusClassDivisor == kRedirectClass) {
            if (const auto location = response.header("Location")) {
                // Resolved against curlUrl(url), which always spells the port out.
                redirect = resolvedAddress(curlUrl(url), *location);
                return;
            }
        }
        if (response.status / kStatusClassDivisor != kSuccessClass) {
            fail(HttpError::Kind::Status, response.statusLine);
            return;
        }
        // A Content-Length that parseLength rejects leaves the length unknown rather than failing.
        if (const auto length = response.header("Content-Length"))
            response.contentLength = parseLength(trimmed(*length));
        body.start(response);
        // An announced length is reported at once; otherwise begin waits for the first
        // block, so that an empty body raises no events whatever its framing.
        if (response.contentLength.value_or(0) > 0)
            beginProgress();
    }

    // false ends the transfer.
    bool headerLine(CURL* easy, std::string_view line) {
        // The raw line, CR and LF included, counts toward the cap before any other check.
        headerBytes += line.size();
        if (headerBytes > kMaxHeaderBytes) {
            fail(HttpError::Kind::Transport, kHeaderLimitText, HttpError::Cause::BadAnswer);
            return false;
        }
        // A chunked body's trailer: counted against the head's cap, read by nobody, and no
        // sign of life for the idle timer.
        if (headDone)
            return true;
        lastActivity = Clock::now();
        if (line.ends_with('\n'))
            line.remove_suffix(1);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (line.size() > kMaxLineChars) {
            fail(HttpError::Kind::Transport, kMaxLineText, HttpError::Cause::BadAnswer);
            return false;
        }
        // The first line of each answer is its status line; the number comes from libcurl's parse,
        // and the text is kept for error messages.
        if (response.statusLine.empty()) {
            response.statusLine = line;
            long status = 0;
            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
            response.status = static_cast<int>(status);
            return true;
        }
        // Header lines without a colon are dropped; names and values are stored trimmed, in
        // arrival order, with duplicates kept.
        if (!line.empty()) {
            const std::size_t colon = line.find(':');
            if (colon != std::string_view::npos)
                response.headers.emplace_back(std::string(trimmed(line.substr(0, colon))),
                                              std::string(trimmed(line.substr(colon + 1))));
            return true;
        }
        // An empty line ends a head. An interim answer is forgotten and the next line is read as a
        // new status line; the 17th interim answer fails.
        if (isInterim(response.status)) {
            if (++interimAnswers > kMaxInterimAnswers) {
                fail(HttpError::Kind::Transport, kInterimText, HttpError::Cause::BadAnswer);
                return false;
            }
            response = {};
            return true;
        }
        headEnded();
        // false makes libcurl abort the transfer, so the body of a redirect or an error answer is
        // never read; exchange then reports the redirect or failure, not the abort code.
        return !redirect && !failure;
    }

    bool bodyBlock(std::string_view block) {
        lastActivity = Clock::now();
        // A block before the final head, or after a failure, ends the transfer.
        if (!headDone || failure)
            return false;
        if (block.empty())
            return true;
        // An empty block is taken without starting progress.
        if (!progressBegun)
            beginProgress();
        body.write(block);
        response.bytesReceived += block.size();
        if (client.progress_.work)
            client.progress_.work(response.bytesReceived);
        // disconnect() during a request aborts it at the next block; exchange then reports it as
        // Cancelled.
        return !client.disconnectAsked_;
    }

    // The body's bytes as they came, before libcurl takes the chunks apart.
    void bodyWireBlock(std::size_t bytes) {
        // Bytes before the final head is whole are not counted. A failure found here does not
        // abort at once: the poll loop sees it on its next pass, and bodyBlock refuses the next
        // block.
        if (!headDone)
            return;
        bodyWireBytes += bytes;
        const std::uint64_t content = response.bytesReceived;
        // Framing is what came on the wire beyond the content delivered, clamped at zero when
        // delivered content is ahead of the wire count.
        const std::uint64_t framing = bodyWireBytes > content ? bodyWireBytes - content : 0;
        if (framing > kFramingAllowanceBytes + kMaxFramingPerContentByte * content)
            fail(HttpError::Kind::Transport, kFramingText, HttpError::Cause::BadAnswer);
    }

    static int onDebug(CURL*, curl_infotype type, char*, std::size_t size, void* self) {
        // Only incoming data bytes are counted; header bytes reach the debug hook under other
        // types.
        if (type == CURLINFO_DATA_IN)
            static_cast<Transfer*>(self)->bodyWireBlock(size);
        return 0;
    }

    static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* self) {
        auto* t = static_cast<Transfer*>(self);
        // No exception may cross into libcurl's C code: any exception is kept as the failure, and
        // returning 0 aborts the transfer.
        try {
            if (t->headerLine(t->client.curl_->easy, {data, size * count}))
                return size * count;
        } catch (...) {
            t->failure = std::current_exception();
        }
        return 0;
    }

    // As in onHeader, a count other than size * count makes libcurl stop.
    static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* self) {
        auto* t = static_cast<Transfer*>(self);
        try {
            if (t->bodyBlock({data, size * count}))
                return size * count;
        } catch (...) {
            t->failure = std::current_exception();
        }
        return 0;
    }

    static CURLcode onTlsSetup(CURL*, void* sslContext, void* self) {
        auto* t = static_cast<Transfer*>(self);
        // Hands libcurl's SSL_CTX to the TlsContext before the handshake, together with the name
        // to check.
        t->client.tls_->applyTo(static_cast<SSL_CTX*>(sslContext), t->peerName);
        return CURLE_OK;
    }
};

namespace {

// Every transport failure in the words the program has always used: libcurl's code, the
// system's reason and OpenSSL's verdict go into one text here.
HttpError transportError(CURLcode code, CURL* easy, const char* errorText, const ProxyRoute& route) {
    // libcurl's error-buffer text when it wrote any, otherwise the given fallback.
    const auto text = [&](std::string_view fallback) {
        return std::string(*errorText ? std::string_view(errorText) : fallback);
    };
    switch (code) {
    case CURLE_COULDNT_CONNECT: {
        long osError = 0;
        curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &osError);
        // With a proxy in the way, the learner must know it was the proxy that did not answer.
        const int systemError = static_cast<int>(osError);
        HttpError error(HttpError::Kind::Transport, text(curl_easy_strerror(code)));
        error.because(route.direct() ? HttpError::Cause::NotConnected : HttpError::Cause::ProxyNotConnected,
                      route.address);
        if (systemError != 0 && !route.direct())
            error = HttpError(HttpError::Kind::Transport, std::string(kProxyUnreachableText) + route.address +
                                                              ": " + std::strerror(systemError))
                        .because(HttpError::Cause::ProxyNotConnected, route.address);
        else if (systemError != 0)
            error = HttpError(HttpError::Kind::Transport, std::strerror(systemError))
                        .because(HttpError::Cause::NotConnected);
        // The errno travels with the error, and it is 0 when the system gave none.
        error.setSystemError(systemError);
        return error;
    }
    case CURLE_COULDNT_RESOLVE_HOST:
        return HttpError(HttpError::Kind::Transport, text(curl_easy_strerror(code)))
            .because(HttpError::Cause::HostNotFound);
    case CURLE_COULDNT_RESOLVE_PROXY:
        return HttpError(HttpError::Kind::Transport, text(curl_easy_strerror(code)))
            .because(HttpError::Cause::ProxyNotConnected, route.address);
    // The only libcurl timeout exchange sets is the connect one, after curl_easy_reset cleared the
    // rest; the program's own deadlines are checked in the poll loop.
    case CURLE_OPERATION_TIMEDOUT:
        return HttpError(HttpError::Kind::Transport, std::string(kConnectTimedOutText))
            .because(HttpError::Cause::ConnectTimedOut);
    // The connection closed before any answer came, or before the announced body was all there.
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
        return HttpError(HttpError::Kind::Transport, std::string(kClosedGracefullyText))
            .because(HttpError::Cause::Closed);
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CERTPROBLEM: {
        // A failed verification says more in OpenSSL's words than in libcurl's.
        long verify = X509_V_OK;
        // CURLINFO_SSL_VERIFYRESULT holds OpenSSL's verdict on the certificate; for an untrusted
        // peer its text replaces libcurl's.
        curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &verify);
        const std::string reason = code == CURLE_PEER_FAILED_VERIFICATION && verify != X509_V_OK
                                       ? X509_verify_cert_error_string(verify)
                                       : text(curl_easy_strerror(code));
        return HttpError(HttpError::Kind::Transport, std::string(kTlsFailedText) + reason)
            .because(code == CURLE_PEER_FAILED_VERIFICATION ? HttpError::Cause::TlsUntrusted
                                                            : HttpError::Cause::TlsFailed,
                     reason);
    }
    case CURLE_RECV_ERROR:
        // libcurl names a broken chunked body only in its error text, so that text decides the
        // cause.
        if (std::string_view(errorText).find("chunked-encoding") != std::string_view::npos)
            return HttpError(HttpError::Kind::Transport, std::string(kBadChunksText))
                .because(HttpError::Cause::BadAnswer);
        break;
    default:
        break;
    }
    // For any other code, a proxy that answered CONNECT with 300 or above is named with its
    // status: 407 gives "The proxy refused the connection (HTTP 407).".
    long proxyStatus = 0;
    curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &proxyStatus);
    if (proxyStatus >= 300)
        return HttpError(HttpError::Kind::Transport,
                         std::string(kProxyRefusedText) + std::to_string(proxyStatus) + ").")
            .because(HttpError::Cause::ProxyRefused, std::to_string(proxyStatus));
    return HttpError(HttpError::Kind::Transport, text(curl_easy_strerror(code)));
}

} // namespace

HttpClient::HttpClient(HttpClientOptions options)
    : options_(std::move(options))
    , curl_(std::make_unique<Handles>())
    , userAgent_(std::string(kUserAgentPrefix) + std::string(kVersion)) {}

HttpClient::~HttpClient() = default;

void HttpClient::disconnect() {
    // During a request only a flag is set, and the poll loop and the next body block act on it;
    // otherwise the kept connections go at once.
    if (busy_)
        disconnectAsked_ = true;
    else
        curl_->dropConnections();
}

std::vector<std::string> HttpClient::requestHeaders(const HttpUrl& url, const Upload* upload,
                                                    const HttpHeaders& extraHeaders) const {
    // identity asks for an unencoded body, because this handle is never told to decode one.
    std::vector<std::string> lines = {
        "Host: " + url.hostHeader(),
        "Accept: text/html, */*",
        "Accept-Encoding: identity",
        "User-Agent: " + userAgent_,
    };
    // A Cookie line is sent only when the store returns cookies for this host and scheme.
    if (const std::string cookies = cookies_.headerFor(url.host, url.tls); !cookies.empty())
        lines.push_back("Cookie: " + cookies);
    if (upload) {
        lines.push_back("Content-Type: " + std::string(upload->contentType));
        // libcurl would hold larger bodies back for a "100 Continue" that local servers never send.
        lines.push_back("Expect:");
    }
    // Extra headers go last, after the fixed ones.
    for (const auto& [name, value] : extraHeaders)
        lines.push_back(name + ": " + value);
    return lines;
}

HttpResponse HttpClient::get(std::string_view url, BodySink& body, const HttpHeaders& extraHeaders) {
    return request(url, nullptr, body, extraHeaders);
}

HttpResponse HttpClient::post(std::string_view url, std::string_view contentType,
                              std::string_view requestBody, BodySink& body, const HttpHeaders& extraHeaders) {
    const Upload upload{contentType, requestBody};
    return request(url, &upload, body, extraHeaders);
}

HttpResponse HttpClient::request(std::string_view url, const Upload* upload, BodySink& body,
                                 const HttpHeaders& extraHeaders) {
    // Only one request runs at a time, and that includes one started from a callback inside a
    // request, such as a progress event.
    if (busy_)
        throw HttpError(HttpError::Kind::Transport, std::string(kBusyText))
            .because(HttpError::Cause::ClientFault);
    HttpUrl target = HttpUrl::parse(url);
    if (options_.stopToken.stop_requested())
        throw HttpError(HttpError::Kind::Cancelled, std::string(kClosedGracefullyText));

    busy_ = true;
    disconnectAsked_ = false;
    // Clears busy_ on every way out, whether by return or by throw.
    struct BusyReset {
        bool& flag;
        ~BusyReset() { flag = false; }
    } busyReset{busy_};
    // One deadline covers all hops together; a total timeout of 0 or less means none.
    deadline_ = options_.totalTimeoutMs.count() > 0 ? Clock::now() + options_.totalTimeoutMs
                                                    : Clock::time_point::max();

    std::string address(url);
    // hop 0 is the first request; kMaxRedirects redirects are followed, and a redirect answered
    // after them fails.
    for (int hop = 0;; ++hop) {
        std::optional<std::string> next;
        HttpResponse response = exchange(target, upload, extraHeaders, body, next);
        if (!next) {
            // The address the final answer came from, after any redirects.
            response.url = address;
            return response;
        }
        // A POST is never replayed: its redirect answer is thrown as a Status error.
        if (upload)
            throw HttpError(HttpError::Kind::Status, response.statusLine, response);
        if (hop == kMaxRedirects)
            throw HttpError(HttpError::Kind::Transport, std::string(kTooManyRedirectsText), response)
                .because(HttpError::Cause::TooManyRedirects);
        // The policy of the address just left decides whether the next one may be taken.
        if (!AddressPolicy(address).allows(*next))
            throw HttpError(HttpError::Kind::Transport, std::string(kInsecureRedirectText), response)
                .because(HttpError::Cause::InsecureRedirect);
        // Parsed before address takes the text by move.
        target = HttpUrl::parse(*next);
        address = std::move(*next);
    }
}

HttpResponse HttpClient::exchange(const HttpUrl& url, const Upload* upload, const HttpHeaders& extraHeaders,
                                  BodySink& body, std::optional<std::string>& redirect) {
    // An https address without a TlsContext fails before any connection is made.
    if (url.tls && !tls_)
        throw HttpError(HttpError::Kind::Transport, std::string(kNoTlsText)).because(HttpError::Cause::NoTls);
    CURL* easy = curl_->easy;
    Transfer transfer(*this, url, body);

    const std::string address = curlUrl(url);
    // The proxy is chosen per hop, from the address with its port spelled out; without a chooser,
    // the default ProxyRoute is used.
    const ProxyRoute route = options_.proxyFor ? options_.proxyFor(address) : ProxyRoute{};
    // A TLS proxy has a certificate of its own; OpenSSL cannot be told the server's name for
    // both, and libcurl checks the server's in any case.
    if (!route.address.starts_with("https:"))
        transfer.peerName = url.host;

    // Clears every option of the previous hop, POST and the TLS hook included, so each hop starts
    // from libcurl's defaults.
    curl_easy_reset(easy);
    curl_slist* headers = nullptr;
    for (const std::string& line : requestHeaders(url, upload, extraHeaders))
        headers = curl_slist_append(headers, line.c_str());
    // Freed on every way out; it is declared before detach, so it outlives the handle's removal
    // from the multi handle.
    struct HeaderListFree {
        curl_slist* list;
        ~HeaderListFree() { curl_slist_free_all(list); }
    } headersFree{headers};

    const auto connectMs = options_.connectTimeoutMs.count();
    curl_easy_setopt(easy, CURLOPT_URL, address.c_str());
    // Only http and https are allowed; PATH_AS_IS sends the target's dot segments as given.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    // Redirects are followed by request(), with its hop count and address policy.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // NOSIGNAL keeps libcurl's timeouts from using signals, as threaded programs need.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // A stop must not wait for a name lookup that never answers.
    curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kBlockBytes);
    // 0 leaves libcurl's own connect timeout in force.
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, connectMs > 0 ? static_cast<long>(connectMs) : 0L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer.errorText);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    // The only way to see a body's framing: the debug hook is told the bytes as they came.
    curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION, &Transfer::onDebug);
    curl_easy_setopt(easy, CURLOPT_DEBUGDATA, &transfer);
    // The debug hook is called only while VERBOSE is on.
    curl_easy_setopt(easy, CURLOPT_VERBOSE, 1L);
    if (upload) {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(upload->bytes.size()));
        // POSTFIELDS is not copied, so the upload's bytes must outlive the transfer; they live in
        // post()'s frame.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, upload->bytes.data());
    }
    // The chooser has the last word: the proxy variables, no_proxy among them, count only
    // where it reads them.
    curl_easy_setopt(easy, CURLOPT_PROXY, route.address.c_str());
    // An empty route.address means a direct connection.
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
    if (!route.user.empty() || !route.password.empty()) {
        curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, route.user.c_str());
        curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, route.password.c_str());
    }
    // The proxy's answer to CONNECT stays out of the header callback, so the first line headerLine
    // sees is the server's status line.
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    if (url.tls || route.address.starts_with("https:")) {
        // TLS 1.2 is the least version allowed, and a CA cache timeout of 0 keeps libcurl from
        // reusing a cached CA store between transfers.
        curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
        curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 0L);
        if (tls_) {
            curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &Transfer::onTlsSetup);
            curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &transfer);
        }
    }

    // A stop asked for from another thread wakes the wait below at once.
    CURLM* multi = curl_->multi;
    // If a stop was already requested, the callback runs here at once and the first poll returns
    // straight away.
    std::stop_callback wake(options_.stopToken, [multi] { curl_multi_wakeup(multi); });
    curl_multi_add_handle(multi, easy);
    // Removes the handle on every way out, so the next hop can add it again.
    struct Detach {
        CURLM* multi;
        CURL* easy;
        ~Detach() { curl_multi_remove_handle(multi, easy); }
    } detach{multi, easy};

    // Ends progress, attaches what was received of the answer, and throws.
    const auto failWith = [&](HttpError error) {
        transfer.endProgress();
        error.setResponse(transfer.response);
        throw error;
    };
    // The payload floor's window: when it began, and how much content had come by then.
    std::optional<Clock::time_point> floorWindowStart;
    std::uint64_t floorWindowBytes = 0;
    std::optional<CURLcode> result;
    while (!result) {
        int running = 0;
        curl_multi_perform(multi, &running);
        int queued = 0;
        // A finished transfer reports its CURLcode through the multi handle's message queue.
        while (CURLMsg* message = curl_multi_info_read(multi, &queued))
            if (message->msg == CURLMSG_DONE)
                result = message->data.result;
        if (result)
            break;
        // A callback's failure leaves the loop at once and is rethrown below.
        if (transfer.failure)
            break;
        if (options_.stopToken.stop_requested() || disconnectAsked_) {
            curl_multi_remove_handle(multi, easy);
            failWith(HttpError(HttpError::Kind::Cancelled, std::string(kClosedGracefullyText)));
        }
        const Clock::time_point now = Clock::now();
        if (now >= deadline_)
            failWith(HttpError(HttpError::Kind::Transport, std::string(kRequestTimedOutText))
                         .because(HttpError::Cause::RequestTimedOut));
        // The idle timer starts once libcurl reports the request sent (a pre-transfer time above
        // 0), so connecting never counts as idle; after that, only head lines and body blocks
        // reset it.
        if (!transfer.lastActivity) {
            curl_off_t sentAtUs = 0;
            if (curl_easy_getinfo(easy, CURLINFO_PRETRANSFER_TIME_T, &sentAtUs) == CURLE_OK && sentAtUs > 0)
                transfer.lastActivity = now;
        }
        if (transfer.lastActivity && options_.idleReadTimeoutMs.count() > 0 &&
            now - *transfer.lastActivity >= options_.idleReadTimeoutMs)
            failWith(HttpError(HttpError::Kind::Transport, std::string(kReadTimedOutText))
                         .because(HttpError::Cause::ReadTimedOut));
        // Each full window must bring at least payloadFloorBytes of content: with a 10000 ms
        // window and a 1000-byte floor, 600 bytes in a window fail as a read timeout, while 1200
        // start the next window.
        if (transfer.headDone && options_.payloadFloorWindowMs.count() > 0) {
            if (!floorWindowStart) {
                floorWindowStart = now;
                floorWindowBytes = transfer.response.bytesReceived;
            } else if (now - *floorWindowStart >= options_.payloadFloorWindowMs) {
                if (transfer.response.bytesReceived - floorWindowBytes < options_.payloadFloorBytes)
                    failWith(HttpError(HttpError::Kind::Transport, std::string(kReadTimedOutText))
                                 .because(HttpError::Cause::ReadTimedOut));
                floorWindowStart = now;
                floorWindowBytes = transfer.response.bytesReceived;
            }
        }
        // A wait never runs past the deadline, and a near or past deadline still gives 1 ms, so
        // poll does not spin: with 3 ms left and a 100 ms slice, it waits 3 ms.
        const auto untilDeadline = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - now);
        const auto sliceMs =
            std::min(options_.waitSliceMs, std::max(untilDeadline, std::chrono::milliseconds(1)));
        curl_multi_poll(multi, nullptr, 0, static_cast<int>(sliceMs.count()), nullptr);
    }

    // A callback's failure takes precedence over a redirect or a result. Only an HttpError gets
    // the response attached; any other exception, such as one from the sink, goes out as it was.
    if (transfer.failure) {
        transfer.endProgress();
        try {
            std::rethrow_exception(transfer.failure);
        } catch (HttpError& e) {
            e.setResponse(transfer.response);
            throw;
        }
    }
    // A redirect aborted the transfer on purpose, so libcurl's result is not looked at.
    if (transfer.redirect) {
        redirect = std::move(transfer.redirect);
        return transfer.response;
    }
    // A disconnect that stopped the body is reported as Cancelled, not as libcurl's abort code.
    if (disconnectAsked_)
        failWith(HttpError(HttpError::Kind::Cancelled, std::string(kClosedGracefullyText)));
    if (*result != CURLE_OK)
        failWith(transportError(*result, easy, transfer.errorText, route));
    // libcurl takes a connection closed inside the head for the end of a head without a body.
    if (!transfer.headDone)
        failWith(HttpError(HttpError::Kind::Transport, std::string(kClosedGracefullyText))
                     .because(HttpError::Cause::Closed));
    if (transfer.response.status / kStatusClassDivisor != kSuccessClass)
        failWith(HttpError(HttpError::Kind::Status, transfer.response.statusLine));
    // On success, end comes once the whole body is in.
    transfer.endProgress();
    return transfer.response;
}

} // namespace kb
