#include "content/HttpClient.h"

#include "common/Product.h"
#include "common/Version.h"
#include "content/HttpConnection.h"
#include "content/HttpError.h"
#include "content/TlsContext.h"

#include <array>
#include <functional>
#include <limits>
#include <vector>

#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>

namespace kb {

namespace http = boost::beast::http;
using boost::system::error_code;

namespace {

using ResponseParser = http::response_parser<http::buffer_body>;

constexpr std::size_t kMaxLineChars = 16384;
constexpr std::uint32_t kMaxHeaderBytes = 1024 * 1024;
constexpr std::size_t kBlockBytes = 32768;
// Extensions of all chunks together, and the trailer: this client uses neither, but the
// parser holds each whole in memory before it looks at it.
constexpr std::uint64_t kMaxChunkExtensionBytes = 16384;
constexpr std::size_t kMaxTrailerBytes = 65536;
// 100 Continue, 103 Early Hints: a server has no reason to send more than a few.
constexpr int kMaxInterimAnswers = 16;
constexpr int kInterimClass = 1;
constexpr int kSuccessClass = 2;
constexpr int kStatusClassDivisor = 100;
constexpr int kSwitchingProtocols = 101;
constexpr std::string_view kNoTlsText = "IOHandler value is not valid";
constexpr std::string_view kMaxLineText = "Max line length exceeded.";
constexpr std::string_view kBusyText = "The connection is busy with another request.";
constexpr std::string_view kHeaderEnd = "\r\n\r\n";
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kChunkExtensionsText = "The server's chunk extensions are too long.";
constexpr std::string_view kTrailerText = "The server's trailer is too long.";
constexpr std::string_view kInterimText = "The server sent too many interim answers.";

// Status and header lines longer than the limit end the request, whatever the parser
// would accept. Only the header part of the buffer counts; the body may follow it.
void checkLineLengths(std::string_view data) {
    const std::size_t end = data.find(kHeaderEnd);
    if (end != std::string_view::npos)
        data = data.substr(0, end + 2);
    while (!data.empty()) {
        const std::size_t lf = data.find('\n');
        if (lf == std::string_view::npos) {
            // An unfinished line may still end in the CR of its CR LF.
            if (data.size() > kMaxLineChars + (data.back() == '\r' ? 1 : 0))
                throw HttpError(HttpError::Kind::Transport, std::string(kMaxLineText));
            return;
        }
        std::string_view line = data.substr(0, lf);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (line.size() > kMaxLineChars)
            throw HttpError(HttpError::Kind::Transport, std::string(kMaxLineText));
        data.remove_prefix(lf + 1);
    }
}

std::string_view bufferText(const boost::beast::flat_buffer& buffer) {
    const auto data = buffer.data();
    return {static_cast<const char*>(data.data()), data.size()};
}

std::string firstLine(std::string_view data) {
    std::string_view line = data.substr(0, data.find('\n'));
    if (line.ends_with('\r'))
        line.remove_suffix(1);
    return std::string(line);
}

bool isTimeout(const HttpError& e) {
    const std::string_view text = e.what();
    return text.ends_with("timed out.");
}

// The parser's own words ("bad version") mean little to a learner; say what happened first.
std::string invalidAnswerText(const error_code& ec) {
    return "The server's answer is not valid HTTP (" + ec.message() + ")";
}

bool isInterim(int status) {
    // 101 would switch to another protocol, which this client never asks for.
    return status / kStatusClassDivisor == kInterimClass && status != kSwitchingProtocols;
}

void configure(ResponseParser& parser) {
    parser.header_limit(kMaxHeaderBytes);
    // Audio files have no sensible size bound; sinks that keep bodies in memory have their
    // own. (An empty limit compares wrongly against Content-Length in this Beast version, so
    // the largest value stands for "none".)
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
}

// What the parser leaves in the buffer while reading a chunked body is an unfinished chunk
// line or, once the last chunk's line has ended, the trailer. Neither may grow without end.
void checkWaitingChunkData(std::string_view waiting) {
    if (waiting.starts_with(kLineEnd))
        waiting.remove_prefix(kLineEnd.size()); // the end of the previous chunk's data
    const std::size_t lineEnd = waiting.find('\n');
    if (lineEnd == std::string_view::npos) {
        if (waiting.size() > kMaxLineChars)
            throw HttpError(HttpError::Kind::Transport, std::string(kChunkExtensionsText));
    } else if (waiting.size() - lineEnd - 1 > kMaxTrailerBytes) {
        throw HttpError(HttpError::Kind::Transport, std::string(kTrailerText));
    }
}

// Reads up to the end of the header and hands it to the parser; the body's first bytes may
// stay in buffer. Returns the status line as received. The parser keeps what it has taken
// (the status line first, the fields once the head is whole), so that part leaves the buffer
// after every put; a head may arrive in any number of reads.
std::string readHeader(HttpConnection& connection, const HttpConnection::WaitHook& hook,
                       ResponseParser& parser, boost::beast::flat_buffer& buffer, bool& receivedAny) {
    std::string statusLine;
    std::size_t takenBytes = 0;
    for (;;) {
        checkLineLengths(bufferText(buffer));
        if (buffer.size() > 0) {
            error_code ec;
            const std::size_t used = parser.put(buffer.data(), ec);
            if (ec && ec != http::error::need_more)
                throw HttpError(HttpError::Kind::Transport, invalidAnswerText(ec));
            if (used > 0 && statusLine.empty())
                statusLine = firstLine(bufferText(buffer));
            buffer.consume(used);
            // The parser's own limit only sees what is still in the buffer; once the head is
            // whole, what is left there is body.
            takenBytes += used;
            if (takenBytes + (ec ? buffer.size() : 0) > kMaxHeaderBytes)
                throw HttpError(HttpError::Kind::Transport, invalidAnswerText(http::error::header_limit));
            if (!ec)
                return statusLine;
        }
        if (connection.readSome(buffer, hook) == 0)
            throw HttpError(HttpError::Kind::Transport, std::string(kClosedGracefullyText));
        receivedAny = true;
    }
}

// Reads the head of the final answer, skipping interim ones; parser is made afresh for each.
std::string readFinalHeader(HttpConnection& connection, const HttpConnection::WaitHook& hook,
                            std::optional<ResponseParser>& parser, boost::beast::flat_buffer& buffer,
                            bool& receivedAny) {
    for (int interim = 0;; ++interim) {
        parser.emplace();
        configure(*parser);
        std::string statusLine = readHeader(connection, hook, *parser, buffer, receivedAny);
        if (!isInterim(static_cast<int>(parser->get().result_int())))
            return statusLine;
        if (interim == kMaxInterimAnswers)
            throw HttpError(HttpError::Kind::Transport, std::string(kInterimText));
    }
}

// Reads the body whatever its framing and passes it on in blocks of at most kBlockBytes,
// each as soon as it is there.
void readBody(HttpConnection& connection, const HttpConnection::WaitHook& hook, ResponseParser& parser,
              boost::beast::flat_buffer& buffer, const std::function<void(std::string_view)>& onBlock) {
    parser.eager(true);
    std::vector<char> block(kBlockBytes);
    while (!parser.is_done()) {
        auto& target = parser.get().body();
        target.data = block.data();
        target.size = block.size();
        target.more = true;
        for (;;) {
            if (buffer.size() > 0) {
                error_code ec;
                const std::size_t used = parser.put(buffer.data(), ec);
                buffer.consume(used);
                if (ec == http::error::need_buffer || parser.is_done())
                    break;
                if (ec && ec != http::error::need_more)
                    throw HttpError(HttpError::Kind::Transport, invalidAnswerText(ec));
                if (!ec && used > 0)
                    continue;
            }
            if (target.size < block.size())
                break;
            checkWaitingChunkData(bufferText(buffer));
            if (connection.readSome(buffer, hook) == 0) {
                // Fine for a body that runs to the close; a cut-off one is a failure.
                error_code ec;
                parser.put_eof(ec);
                if (ec)
                    throw HttpError(HttpError::Kind::Transport, std::string(kClosedGracefullyText));
                break;
            }
        }
        const std::size_t got = block.size() - target.size;
        if (got > 0)
            onBlock({block.data(), got});
    }
}

} // namespace

HttpClient::HttpClient(HttpClientOptions options)
    : options_(std::move(options))
    , io_(std::make_unique<boost::asio::io_context>())
    , connection_(std::make_unique<HttpConnection>(*io_, options_.connectTimeoutMs,
                                                   options_.idleReadTimeoutMs, options_.waitSliceMs))
    , userAgent_(std::string(kUserAgentPrefix) + std::string(kVersion)) {}

HttpClient::~HttpClient() = default;

void HttpClient::disconnect() {
    if (busy_)
        connection_->abort();
    else
        connection_->close();
}

void HttpClient::waitHook() {
    if (options_.stopToken.stop_requested())
        connection_->abort();
}

void HttpClient::endProgress() noexcept {
    // end must come even on failure; an exception from it must not hide the first one.
    try {
        if (progress_.end)
            progress_.end();
    } catch (...) {
    }
}

std::string HttpClient::buildRequest(const HttpUrl& url, const HttpHeaders& extraHeaders) const {
    std::string request = "GET " + url.requestTarget() + " HTTP/1.1\r\n";
    request += "Host: " + url.hostHeader() + "\r\n";
    request += "Accept: text/html, */*\r\n";
    request += "Accept-Encoding: identity\r\n";
    request += "User-Agent: " + userAgent_ + "\r\n";
    if (const std::string cookies = cookies_.headerFor(url.host, url.tls); !cookies.empty())
        request += "Cookie: " + cookies + "\r\n";
    for (const auto& [name, value] : extraHeaders)
        request += name + ": " + value + "\r\n";
    request += "\r\n";
    return request;
}

HttpResponse HttpClient::get(std::string_view url, BodySink& body, const HttpHeaders& extraHeaders) {
    if (busy_)
        throw HttpError(HttpError::Kind::Transport, std::string(kBusyText));
    const HttpUrl target = HttpUrl::parse(url);
    if (target.tls && !tls_)
        throw HttpError(HttpError::Kind::Transport, std::string(kNoTlsText));
    if (options_.stopToken.stop_requested())
        throw HttpError(HttpError::Kind::Cancelled, std::string(kClosedGracefullyText));

    busy_ = true;
    struct BusyReset {
        bool& flag;
        ~BusyReset() { flag = false; }
    } busyReset{busy_};

    connection_->setRequestDeadline(
        options_.totalTimeoutMs.count() > 0
            ? std::optional(HttpConnection::Clock::now() + options_.totalTimeoutMs)
            : std::nullopt);
    // Bytes that arrived on a kept connection while no request was waiting would be taken
    // for the next answer.
    if (connection_->isOpenFor(target) && connection_->hasStrayBytes())
        connection_->close();

    const std::string request = buildRequest(target, extraHeaders);
    // A kept connection the server has meanwhile closed fails before any answer arrives;
    // such a request is sent once more on a fresh connection.
    if (auto response = exchange(target, request, body, connection_->isOpenFor(target)))
        return *response;
    return *exchange(target, request, body, false);
}

std::optional<HttpResponse> HttpClient::exchange(const HttpUrl& url, const std::string& request,
                                                 BodySink& body, bool mayRetry) {
    const HttpConnection::WaitHook hook = [this] { waitHook(); };
    HttpResponse response;
    bool receivedAny = false;
    bool progressBegun = false;
    bool keepAlive = false;
    try {
        if (!connection_->isOpenFor(url))
            connection_->open(url, url.tls ? tls_.get() : nullptr, hook);
        connection_->write(request, hook);
        waitHook();

        boost::beast::flat_buffer buffer;
        std::optional<ResponseParser> parser;
        response.statusLine = readFinalHeader(*connection_, hook, parser, buffer, receivedAny);
        const auto& header = parser->get();
        response.status = static_cast<int>(header.result_int());
        for (const auto& field : header) {
            const auto name = field.name_string();
            const auto value = field.value();
            response.headers.emplace_back(std::string(name.data(), name.size()),
                                          std::string(value.data(), value.size()));
            if (field.name() == http::field::set_cookie)
                cookies_.store(url.host, std::string_view(value.data(), value.size()), url.tls);
        }
        if (const auto length = parser->content_length())
            response.contentLength = *length;
        // The body of an error answer is of no use to anyone and may be of any size; the
        // connection is dropped instead of read to the end of it.
        if (response.status / kStatusClassDivisor != kSuccessClass)
            throw HttpError(HttpError::Kind::Status, response.statusLine, response);
        body.start(response);

        if (!parser->is_done()) {
            std::uint64_t extensionBytes = 0;
            auto onChunkHeader = [&extensionBytes](std::uint64_t, boost::beast::string_view extensions,
                                                   error_code&) {
                extensionBytes += extensions.size();
                if (extensionBytes > kMaxChunkExtensionBytes)
                    throw HttpError(HttpError::Kind::Transport, std::string(kChunkExtensionsText));
            };
            parser->on_chunk_header(onChunkHeader);
            // An announced length is reported at once; otherwise begin waits for the first
            // block, so that an empty body raises no events whatever its framing.
            auto begin = [&] {
                progressBegun = true;
                if (progress_.begin)
                    progress_.begin(response.contentLength.value_or(0));
            };
            if (response.contentLength)
                begin();
            readBody(*connection_, hook, *parser, buffer, [&](std::string_view block) {
                if (!progressBegun)
                    begin();
                body.write(block);
                response.bytesReceived += block.size();
                if (progress_.work)
                    progress_.work(response.bytesReceived);
                waitHook();
            });
            if (progressBegun) {
                progressBegun = false;
                endProgress();
            }
        }
        // Bytes past the end of the answer belong to no request: the server and this client
        // no longer agree where answers start.
        keepAlive = parser->keep_alive() && buffer.size() == 0;
    } catch (HttpError& e) {
        if (progressBegun)
            endProgress();
        connection_->close();
        if (mayRetry && !receivedAny && e.kind() == HttpError::Kind::Transport && !isTimeout(e))
            return std::nullopt;
        e.setResponse(response);
        throw;
    } catch (...) {
        if (progressBegun)
            endProgress();
        connection_->close();
        throw;
    }
    if (!keepAlive)
        connection_->close();
    return response;
}

} // namespace kb
