#pragma once

#include "content/StaticFile.h"
#include "tools/content-server/ListText.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/beast/http/field.hpp>
#include <boost/beast/http/status.hpp>

namespace kb::server {

// One answer: a body of its own, a list shared with other answers, or a slice of an open file.
struct Reply {
    boost::beast::http::status status = boost::beast::http::status::ok;
    std::vector<std::pair<boost::beast::http::field, std::string>> headers;
    std::string body;
    std::optional<StaticFile> file;
    std::uint64_t fileOffset = 0;
    std::uint64_t fileLength = 0;
    std::shared_ptr<const ListText> list;
    // Goes in place of the list's placeholders.
    std::string listBase;
    // Set for answers after which the connection cannot be trusted to carry on.
    bool close = false;

    std::uint64_t bodySize() const {
        if (file)
            return fileLength;
        return list ? list->sizeWith(listBase) : body.size();
    }
};

} // namespace kb::server
