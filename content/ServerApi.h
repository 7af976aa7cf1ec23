#pragma once

#include <string>

namespace kb {

// The four addresses the program asks of its content server.
std::string catalogueUrl(const std::string& base);
std::string refreshListUrl(const std::string& base);
std::string articlePageUrl(const std::string& base, const std::string& articleId);
std::string audioAddressUrl(const std::string& base, const std::string& articleId);

} // namespace kb
