#pragma once

#include "content/CourseFolder.h"
#include "tools/content-server/ListCache.h"
#include "tools/content-server/Reply.h"

#include <string>
#include <string_view>

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

namespace kb::server {

// Turns one request into its answer. The four program addresses map onto files of the
// content folder:
//   /index.php            index.txt, as it is
//   /updatehtml.php       updatehtml.txt, with {BASE} replaced by this server's address
//   /art.php?artid=ID     articles/ID.html
//   /res.php?artid=ID     the address of the article's audio file under audios/: the name
//                         written in articles/ID.audio, or ID.mp3 when there is none
// and every other path is a static file below the folder, with byte ranges. The two lists are
// held in memory once for all the answers that send them.
class ContentHandler {
public:
    using Request = boost::beast::http::request<boost::beast::http::string_body>;

    // publicBase, when not empty, is the address written into answers ("https://host/path",
    // no trailing "/"); otherwise it is taken from each request.
    explicit ContentHandler(CourseFolder folder, std::string publicBase = {})
        : folder_(std::move(folder))
        , publicBase_(std::move(publicBase)) {}

    Reply handle(const Request& request, bool tls) const;

private:
    // base goes in place of placeholder; an empty placeholder sends the list as it is.
    Reply listFile(std::string_view name, std::string_view placeholder, std::string base) const;
    Reply articlePage(const Request& request, std::string_view query) const;
    Reply audioAddress(std::string_view query, const std::string& base) const;
    Reply staticFile(const Request& request, std::string_view path, std::string_view contentType) const;

    CourseFolder folder_;
    std::string publicBase_;
    mutable ListCache lists_;
};

} // namespace kb::server
