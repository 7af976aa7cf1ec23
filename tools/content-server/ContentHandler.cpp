/*
 * Answers GET and HEAD requests for a course folder: it checks the method and the Host header,
 * parses the target, then routes four fixed paths (the catalogue list, the refresh list with the
 * base address put in, an article page by id, and the text address of an article's audio), and
 * sends any other path as a static file. Static files carry an ETag and Last-Modified and may be
 * answered in part through a Range header, guarded by If-Range. Each answer is a Reply value
 * holding a status, headers and one of a text body, a shared list with the base to put into it, or
 * an open file with an offset and length.
 */
#include "tools/content-server/ContentHandler.h"

#include "tools/content-server/BeastText.h"
#include "tools/content-server/RangeRequest.h"
#include "tools/content-server/RequestTarget.h"

#include <array>
#include <cctype>

namespace kb::server {

namespace http = boost::beast::http;

namespace {

// Beast numbers versions as major times ten plus minor, so 11 is HTTP/1.1.
constexpr unsigned kHttp11 = 11;
// Where the refresh list carries this mark, the base address is put in its place.
constexpr std::string_view kBasePlaceholder = "{BASE}";
constexpr std::size_t kMaxHostLength = 255;

// The body is the status's reason phrase and a newline, so a 404 reads "Not Found".
Reply errorReply(http::status status) {
    Reply reply;
    reply.status = status;
    reply.body = std::string(http::obsolete_reason(status)) + "\n";
    reply.headers.emplace_back(http::field::content_type, "text/plain; charset=utf-8");
    return reply;
}

// The Host header goes into answers as part of addresses, so only host-name characters
// pass.
bool isPlainHost(std::string_view host) {
    // Letters, digits, '.', '-', ':', '[' and ']' pass, so "host:8080" and "[::1]:8080" are
    // accepted, while a space, a slash or a quote is refused.
    if (host.empty() || host.size() > kMaxHostLength)
        return false;
    for (char c : host) {
        const bool ok = std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' ||
                        c == '[' || c == ']';
        if (!ok)
            return false;
    }
    return true;
}

// Matched by suffix and case-sensitively: "a.MP3" falls through to application/octet-stream.
std::string_view contentTypeFor(std::string_view path) {
    struct Type {
        std::string_view extension;
        std::string_view mime;
    };
    static constexpr std::array kTypes{
        Type{".html", "text/html; charset=utf-8"},
        Type{".htm", "text/html; charset=utf-8"},
        Type{".txt", "text/plain"},
        Type{".css", "text/css"},
        Type{".mp3", "audio/mpeg"},
        Type{".wav", "audio/wav"},
        Type{".png", "image/png"},
        Type{".gif", "image/gif"},
        Type{".jpg", "image/jpeg"},
        Type{".jpeg", "image/jpeg"},
        Type{".svg", "image/svg+xml"},
        Type{".vtt", "text/vtt; charset=utf-8"},
        // Other transcripts carry their own encoding (a byte-order mark, or GB18030 without).
        Type{".srt", "application/x-subrip"},
        Type{".lrc", "text/plain"},
        Type{".sbv", "text/plain"},
    };
    for (const Type& type : kTypes) {
        if (path.size() >= type.extension.size() &&
            path.substr(path.size() - type.extension.size()) == type.extension)
            return type.mime;
    }
    return "application/octet-stream";
}

// Leaves unreserved characters as they are and writes every other byte, '/' and each UTF-8 byte
// included, as %XX in upper-case hex: a space becomes %20.
std::string percentEncode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
        }
    }
    return out;
}

} // namespace

// Checks run in order: method, Host, target, then routing; only a bad Host asks for the connection
// to be closed.
Reply ContentHandler::handle(const Request& request, bool tls) const {
    if (request.method() != http::verb::get && request.method() != http::verb::head) {
        Reply reply = errorReply(http::status::method_not_allowed);
        reply.headers.emplace_back(http::field::allow, "GET, HEAD");
        return reply;
    }
    const auto hostField = request.find(http::field::host);
    const bool hasHost = hostField != request.end();
    const std::string_view host = hasHost ? asStd(hostField->value()) : std::string_view();
    // HTTP/1.1 requires Host, while HTTP/1.0 may leave it out; any Host that is present must be a
    // plain host.
    if ((request.version() == kHttp11 && !hasHost) || (hasHost && !isPlainHost(host))) {
        // A client this confused about HTTP is not kept.
        Reply reply = errorReply(http::status::bad_request);
        reply.close = true;
        return reply;
    }

    const auto target = RequestTarget::parse(asStd(request.target()));
    // A target that RequestTarget cannot parse is refused.
    if (!target)
        return errorReply(http::status::bad_request);

    // Addresses in answers point back at this server as the client reached it, unless the
    // server was told the address it is known by.
    const bool knowsBase = !publicBase_.empty() || hasHost;
    const std::string base =
        !publicBase_.empty() ? publicBase_ : std::string(tls ? "https://" : "http://") + std::string(host);
    if (target->path == "/index.php")
        return listFile(CourseFolder::kCatalogueList, {}, {});
    if (target->path == "/updatehtml.php")
        return knowsBase ? listFile(CourseFolder::kRefreshList, kBasePlaceholder, base)
                         : errorReply(http::status::bad_request);
    if (target->path == "/art.php")
        return articlePage(request, target->query);
    if (target->path == "/res.php")
        return knowsBase ? audioAddress(target->query, base) : errorReply(http::status::bad_request);
    return staticFile(request, target->path, contentTypeFor(target->path));
}

// A list that is no longer in the folder is dropped from lists_ and answered 404; one that lists_
// cannot give back is a 500. The base travels with the shared list, not put into it here.
Reply ContentHandler::listFile(std::string_view name, std::string_view placeholder, std::string base) const {
    const auto found = folder_.root().open(name);
    if (found.lookup != ContentRoot::Lookup::Found) {
        lists_.forget(name);
        return errorReply(http::status::not_found);
    }
    auto list = lists_.current(name, *found.file, placeholder);
    if (!list)
        return errorReply(http::status::internal_server_error);
    Reply reply;
    // The lists carry their own byte-order mark, so no charset is claimed here.
    reply.headers.emplace_back(http::field::content_type, "text/plain");
    reply.headers.emplace_back(http::field::cache_control, "no-cache");
    reply.list = std::move(list);
    reply.listBase = std::move(base);
    return reply;
}

// The id must be a valid article id; the page is then sent through staticFile as HTML whatever its
// path ends with, ranges included.
Reply ContentHandler::articlePage(const Request& request, std::string_view query) const {
    const auto id = queryValue(query, "artid");
    if (!id || !CourseFolder::isArticleId(*id))
        return errorReply(http::status::bad_request);
    return staticFile(request, CourseFolder::pagePath(*id), "text/html; charset=utf-8");
}

Reply ContentHandler::audioAddress(std::string_view query, const std::string& base) const {
    const auto id = queryValue(query, "artid");
    if (!id || !CourseFolder::isArticleId(*id))
        return errorReply(http::status::bad_request);
    const auto name = folder_.audioFileName(*id);
    if (!name)
        return errorReply(http::status::not_found);
    if (folder_.root().open("audios/" + *name).lookup != ContentRoot::Lookup::Found)
        return errorReply(http::status::not_found);
    Reply reply;
    reply.headers.emplace_back(http::field::content_type, "text/plain");
    reply.headers.emplace_back(http::field::cache_control, "no-cache");
    reply.body = base + "/audios/" + percentEncode(*name);
    return reply;
}

Reply ContentHandler::staticFile(const Request& request, std::string_view path,
                                 std::string_view contentType) const {
    auto found = folder_.root().open(path);
    // A path the root rejects is the client's error, 400; a well-formed one that is absent is 404.
    if (found.lookup == ContentRoot::Lookup::BadPath)
        return errorReply(http::status::bad_request);
    if (found.lookup == ContentRoot::Lookup::NotFound)
        return errorReply(http::status::not_found);
    auto& file = found.file;

    Reply reply;
    reply.headers.emplace_back(http::field::content_type, std::string(contentType));
    reply.headers.emplace_back(http::field::accept_ranges, "bytes");
    reply.headers.emplace_back(http::field::etag, file->etag());
    reply.headers.emplace_back(http::field::last_modified, file->lastModified());
    // The whole file by default; a satisfiable range narrows the offset and length below.
    reply.fileLength = file->size();

    const auto rangeField = request.find(http::field::range);
    if (rangeField != request.end()) {
        const auto ifRangeField = request.find(http::field::if_range);
        // Without If-Range the range is honoured; with it, the value must match the current ETag
        // or Last-Modified.
        const bool current = ifRangeField == request.end() ||
                             ifRangeMatches(asStd(ifRangeField->value()), file->etag(), file->lastModified());
        // A stale If-Range means the client's partial copy is of another version: it gets
        // the whole new file instead.
        const RangeRequest range =
            current ? RangeRequest::decide(asStd(rangeField->value()), file->size()) : RangeRequest{};
        if (range.kind == RangeRequest::Kind::Unsatisfiable) {
            Reply refused = errorReply(http::status::range_not_satisfiable);
            refused.headers.emplace_back(http::field::content_range,
                                         "bytes */" + std::to_string(file->size()));
            return refused;
        }
        // The Content-Range end is inclusive: first 100 with length 50 of 1000 bytes gives "bytes
        // 100-149/1000".
        if (range.kind == RangeRequest::Kind::Part) {
            reply.status = http::status::partial_content;
            reply.fileOffset = range.first;
            reply.fileLength = range.length;
            reply.headers.emplace_back(http::field::content_range,
                                       "bytes " + std::to_string(range.first) + "-" +
                                           std::to_string(range.first + range.length - 1) + "/" +
                                           std::to_string(file->size()));
        }
    }
    // Any other range outcome leaves the whole-file answer built above.
    reply.file = std::move(file);
    return reply;
}

} // namespace kb::server
