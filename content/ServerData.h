#pragma once

#include "content/MemorySink.h"

#include <string>
#include <string_view>

namespace kb {

class HttpClient;

// The savepath that means "do not store the body".
inline constexpr std::string_view kNotSave = "notsave";

// GETs url; unless savepath is exactly "notsave", stores the body's bytes at savepath
// (atomically: a failed fetch leaves any old file as it was); returns the body decoded as
// ANSI text. A body larger than maxBytes fails. Every failure reaches the caller.
std::string getServerData(HttpClient& client, const std::string& url, const std::string& savepath,
                          std::size_t maxBytes = MemorySink::kPageMaxBytes);

} // namespace kb
