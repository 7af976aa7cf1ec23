#pragma once

#include <string_view>

namespace kb {

inline constexpr std::string_view kAppTitle = "澜雀听力训练器";
inline constexpr std::string_view kProductFamily = "Kestrin Box";
inline constexpr std::string_view kUserAgentPrefix = "Kestrin Box/";

// Where the program fetches its catalogue when no --server is given.
inline constexpr std::string_view kDefaultServerBase = "https://content.kestrinbox.com";
// The product web site: window caption, About window, "在线帮助" and the logo.
inline constexpr std::string_view kWebSiteHost = "www.kestrinbox.com";
inline constexpr std::string_view kWebSiteUrl = "http://www.kestrinbox.com/";
inline constexpr std::string_view kCooperationMail = "hezuo@kestrinbox.com";
inline constexpr std::string_view kBugReportMail = "bugs@kestrinbox.com";

} // namespace kb
