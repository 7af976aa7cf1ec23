#pragma once

#include <string>
#include <string_view>

namespace kb {

// The four addresses the program asks of its content server. Article ids come from the
// server's own lists, so they are percent-encoded before they go into a query.
std::string catalogueUrl(const std::string& base);
std::string refreshListUrl(const std::string& base);
std::string articlePageUrl(const std::string& base, const std::string& articleId);
std::string audioAddressUrl(const std::string& base, const std::string& articleId);

// Every byte except ASCII letters, digits and "-._~" becomes %XX (upper-case hex).
std::string percentEncode(std::string_view value);

} // namespace kb
