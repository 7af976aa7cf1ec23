/*
 * Serves one HTTP/1.x connection as a coroutine loop. It reads a request under header and body
 * limits and has the ContentHandler build a Reply. It then writes the head and the body, taken
 * from a file, a list or a string, logs one line to stderr, and repeats while keep-alive holds.
 * Deadlines sit on the lowest TCP layer: each write gets kWriteTimeout, and after each answer the
 * next request gets settings.headTimeoutMs. A malformed request gets a 400 and the connection
 * ends; other read errors just end it.
 */
#include "tools/content-server/Session.h"

#include "tools/content-server/BeastText.h"
#include "tools/content-server/ContentHandler.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <vector>

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

namespace kb::server {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using namespace std::chrono_literals;

namespace {

// Beast writes the version as major times ten plus minor, so 11 is HTTP/1.1.
constexpr unsigned kHttp11 = 11;
constexpr auto kWriteTimeout = 60s;
// Going over either limit is a Beast http-category error, so the client gets a 400.
constexpr std::uint32_t kHeaderLimitBytes = 16 * 1024;
constexpr std::uint64_t kBodyLimitBytes = 64 * 1024;
constexpr std::size_t kFileChunkBytes = 64 * 1024;
constexpr std::size_t kMinThrottledChunkBytes = 1024;
// Throttled bodies go out in about this many pieces a second, so progress moves smoothly.
constexpr std::uint64_t kThrottledChunksPerSec = 10;
constexpr std::size_t kMaxLoggedTargetLength = 300;
constexpr const char* kServerName = "kestrin-content-server";

// Cuts to kMaxLoggedTargetLength, then turns control bytes and DEL into "?", so a target holding a
// line break cannot split or forge log lines.
std::string printable(std::string_view text) {
    std::string out;
    for (char ch : text.substr(0, kMaxLoggedTargetLength)) {
        const auto c = static_cast<unsigned char>(ch);
        out.push_back(c < 0x20 || c == 0x7F ? '?' : ch);
    }
    return out;
}

// The line reads "peer method target status bytes", where bytes counts body bytes written, headers
// excluded.
void logRequest(const SessionSettings& settings, std::string_view method, std::string_view target,
                unsigned status, std::uint64_t bytes) {
    // One write per line, so lines of concurrent connections do not mix.
    std::string line = settings.peer + " " + printable(method) + " " + printable(target) + " " +
                       std::to_string(status) + " " + std::to_string(bytes) + "\n";
    std::cerr << line << std::flush;
}

// Any Beast http-category error is taken as a bad request, except end_of_stream (a close between
// requests) and partial_message (a close mid-request). Socket errors and timeouts belong to other
// categories and close quietly.
bool isMalformedRequest(const beast::error_code& ec) {
    return ec.category() == beast::http::make_error_code(http::error::bad_target).category() &&
           ec != http::error::end_of_stream && ec != http::error::partial_message;
}

// At 100000 B/s this gives 10000 bytes; at 5000 B/s, 500 is raised to 1024; at 10 MB/s it is
// capped at 65536.
std::size_t chunkSize(std::uint64_t throttleBytesPerSec) {
    if (throttleBytesPerSec == 0)
        return kFileChunkBytes;
    const std::uint64_t wanted = throttleBytesPerSec / kThrottledChunksPerSec;
    return static_cast<std::size_t>(
        std::clamp<std::uint64_t>(wanted, kMinThrottledChunkBytes, kFileChunkBytes));
}

// Sends length bytes that read(offset, data, size) gives, in chunks, each with its own write
// deadline: a client that stops reading is dropped once a chunk has waited kWriteTimeout, and
// all the while this connection holds one chunk of its own.
template <class Stream, class Read>
net::awaitable<bool> sendChunks(Stream& stream, std::uint64_t length, Read read,
                                std::uint64_t throttleBytesPerSec, std::uint64_t& sent) {
    beast::error_code ec;
    std::vector<char> chunk(chunkSize(throttleBytesPerSec));
    net::steady_timer pause(stream.get_executor());
    // Deadlines are reckoned from this start rather than per chunk, so time spent writing counts
    // toward the rate and a slow write earns no pause until sent catches up.
    const auto started = std::chrono::steady_clock::now();
    while (sent < length) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), length - sent));
        // A short read is not an error: got bytes are sent and the loop asks again from the new
        // offset.
        const long got = read(sent, chunk.data(), want);
        if (got <= 0)
            co_return false; // a file that shrank under us; the client sees a short body
        // Set before each chunk, so a client that is reading slowly but steadily is never cut off
        // by the body's total length.
        beast::get_lowest_layer(stream).expires_after(kWriteTimeout);
        co_await net::async_write(stream, net::buffer(chunk.data(), static_cast<std::size_t>(got)),
                                  net::redirect_error(net::use_awaitable, ec));
        if (ec)
            co_return false;
        sent += static_cast<std::uint64_t>(got);
        if (throttleBytesPerSec != 0) {
            // At 10000 B/s, after 1024 bytes the chunk is due 102400 µs after the start.
            const auto due = started + std::chrono::microseconds(sent * 1000000 / throttleBytesPerSec);
            if (due > std::chrono::steady_clock::now()) {
                pause.expires_at(due);
                co_await pause.async_wait(net::redirect_error(net::use_awaitable, ec));
            }
        }
    }
    co_return true;
}

template <class Stream>
net::awaitable<bool> sendReply(Stream& stream, const Reply& reply, unsigned version, bool keepAlive,
                               bool headOnly, std::uint64_t throttleBytesPerSec, std::uint64_t& sent) {
    // Content-Length is the full body size even for HEAD, so HEAD reports what a GET would send.
    // The version echoes the request's.
    http::response<http::empty_body> head{reply.status, version};
    head.set(http::field::server, kServerName);
    // These are set after the server field, and set replaces, so a handler header may override it,
    // and a repeated field keeps its last value.
    for (const auto& [field, value] : reply.headers)
        head.set(field, value);
    head.content_length(reply.bodySize());
    head.keep_alive(keepAlive);

    beast::error_code ec;
    http::response_serializer<http::empty_body> serializer{head};
    beast::get_lowest_layer(stream).expires_after(kWriteTimeout);
    co_await http::async_write_header(stream, serializer, net::redirect_error(net::use_awaitable, ec));
    if (ec)
        co_return false;
    // sent stays 0 here, so the log shows no body bytes.
    if (headOnly || reply.bodySize() == 0)
        co_return true;
    // Sources are tried in order: file, then list, then the body string.
    if (reply.file) {
        const auto read = [&reply](std::uint64_t offset, char* data, std::size_t size) {
            // Offsets count from the start of the body, so a reply covering part of a file reads
            // from fileOffset onward.
            return reply.file->readAt(reply.fileOffset + offset, data, size);
        };
        co_return co_await sendChunks(stream, reply.fileLength, read, throttleBytesPerSec, sent);
    }
    if (reply.list) {
        // Lists are not throttled, as no progress is shown for them.
        const auto read = [&reply](std::uint64_t offset, char* data, std::size_t size) {
            // A copyOut result of 0 ends the body short, as sendChunks treats it.
            return static_cast<long>(reply.list->copyOut(offset, reply.listBase, data, size));
        };
        co_return co_await sendChunks(stream, reply.bodySize(), read, 0, sent);
    }
    // No new deadline is set: the one set for the head covers this single write too.
    co_await net::async_write(stream, net::buffer(reply.body), net::redirect_error(net::use_awaitable, ec));
    if (ec)
        co_return false;
    sent = reply.body.size();
    co_return true;
}

} // namespace

// The buffer lives across requests, so bytes read past one request (pipelining) are kept for the
// next. The parser is rebuilt per request because a Beast parser takes one message.
template <class Stream> net::awaitable<void> runSession(Stream& stream, const SessionSettings& settings) {
    beast::flat_buffer buffer;
    for (;;) {
        http::request_parser<http::string_body> parser;
        parser.header_limit(kHeaderLimitBytes);
        parser.body_limit(kBodyLimitBytes);
        beast::error_code ec;
        // The deadline is the head's; the small body a request may carry shares it.
        co_await http::async_read(stream, buffer, parser, net::redirect_error(net::use_awaitable, ec));
        // An expired deadline also arrives here as an error outside the http category, so it
        // closes without a reply.
        if (ec) {
            if (isMalformedRequest(ec)) {
                Reply refusal;
                refusal.status = http::status::bad_request;
                refusal.body = "Bad Request\n";
                refusal.headers.emplace_back(http::field::content_type, "text/plain; charset=utf-8");
                std::uint64_t sent = 0;
                // The request's version is unknown, so the answer uses HTTP/1.1 and marks the
                // connection to close. The write's outcome does not matter, since the connection
                // ends either way.
                co_await sendReply(stream, refusal, kHttp11, false, false, 0, sent);
                logRequest(settings, "-", "(" + ec.message() + ")", 400, sent);
            }
            co_return;
        }

        const auto request = parser.release();
        // The tls flag lets the handler build the http or https base when no public base is set.
        const Reply reply = settings.handler->handle(request, settings.tls);
        // Keep-alive needs both the request's consent (HTTP/1.1 by default, or its Connection
        // header) and a reply not asking to close.
        const bool keepAlive = request.keep_alive() && !reply.close;
        const bool headOnly = request.method() == http::verb::head;
        std::uint64_t sent = 0;
        const bool complete = co_await sendReply(stream, reply, request.version(), keepAlive, headOnly,
                                                 settings.throttleBytesPerSec, sent);
        logRequest(settings, asStd(request.method_string()), asStd(request.target()),
                   static_cast<unsigned>(reply.status), sent);
        // A short body breaks the client's framing, since Content-Length promised more, so the
        // connection cannot carry another request.
        if (!complete || !keepAlive)
            co_return;
        // This deadline covers reading the next head and the small body that may follow it.
        beast::get_lowest_layer(stream).expires_after(settings.headTimeoutMs);
    }
}

// The template body lives in this file, so each stream type callers use must be instantiated here.
template net::awaitable<void> runSession<beast::tcp_stream>(beast::tcp_stream&, const SessionSettings&);
template net::awaitable<void>
runSession<beast::ssl_stream<beast::tcp_stream>>(beast::ssl_stream<beast::tcp_stream>&,
                                                 const SessionSettings&);

} // namespace kb::server
