#pragma once

#include <string_view>

#include <boost/beast/core/string.hpp>

namespace kb::server {

// Beast of this Boost hands out boost::string_view.
inline std::string_view asStd(boost::beast::string_view text) {
    return {text.data(), text.size()};
}

} // namespace kb::server
