#pragma once

#include "content/StaticFile.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/beast/http/field.hpp>
#include <boost/beast/http/status.hpp>

namespace kb::server {

// One answer: either a body held in memory or a slice of an open file.
struct Reply {
    boost::beast::http::status status = boost::beast::http::status::ok;
    std::vector<std::pair<boost::beast::http::field, std::string>> headers;
    std::string body;
    std::optional<StaticFile> file;
    std::uint64_t fileOffset = 0;
    std::uint64_t fileLength = 0;
    // Set for answers after which the connection cannot be trusted to carry on.
    bool close = false;

    std::uint64_t bodySize() const { return file ? fileLength : body.size(); }
};

} // namespace kb::server
