#pragma once

#include <cstddef>
#include <filesystem>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace kb {

// One subscription of an OPML list, as podcast apps exchange them.
struct OpmlFeed {
    std::string title; // plain text; may be ""
    std::string url;   // an http(s) address
};

// Lists are read whole; none holds nearly this much.
inline constexpr std::size_t kMaxOpmlBytes = 4 * 1024 * 1024;
// Subscriptions past this are left out.
inline constexpr std::size_t kMaxOpmlFeeds = 5000;

// The feeds an OPML 1.0 or 2.0 subscription list holds: every outline with an xmlUrl, folders
// flattened, in the list's order, each address once; addresses that are not http(s) are left
// out. Any encoding the declaration names is read. Throws ContentError
// SubscriptionListUnreadable (with a FeedFault) for what is no OPML or is not well-formed.
std::vector<OpmlFeed> readOpml(std::string_view bytes);

// readOpml of the file at path, read no further than a list can be long. Throws ContentError:
// CannotOpenFile, or as readOpml.
std::vector<OpmlFeed> readOpmlFile(const std::filesystem::path& path);

// An OPML 2.0 subscription list of feeds, titled title, made at createdAt: UTF-8, every outline
// of type "rss" with its text, title and xmlUrl.
std::string writeOpml(const std::vector<OpmlFeed>& feeds, std::string_view title, std::time_t createdAt);

} // namespace kb
