/*
 * Turns a podcast feed into a two-level catalogue. Episodes are sorted newest first and get one
 * SubCategory node per UTC publication year; under it, each episode becomes an Article node whose
 * link carries an id hashed from the episode's feed id. Building stops, marking the catalogue cut,
 * as soon as the tree reports itself full.
 */
#include "content/FeedCatalogue.h"

#include "content/ArticleRef.h"

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <map>
#include <vector>

namespace kb {

namespace {

constexpr std::uint64_t kFnvOffset = 14695981039346656037ULL;
constexpr std::uint64_t kFnvPrime = 1099511628211ULL;
constexpr int kHexDigits = 16;
constexpr std::string_view kNoYear = "—";

std::string yearOf(const PodcastEpisode& episode) {
    // Years and dates are taken in UTC, not local time, so grouping does not depend on the
    // machine's zone.
    if (!episode.publishedUnixSeconds)
        return std::string(kNoYear);
    const std::time_t when = static_cast<std::time_t>(*episode.publishedUnixSeconds);
    std::tm utc{};
    gmtime_r(&when, &utc);
    char text[16];
    std::strftime(text, sizeof text, "%Y", &utc);
    return text;
}

// "2026-12-14  Title": the date first, so a long list reads in order.
std::string captionOf(const PodcastEpisode& episode) {
    if (!episode.publishedUnixSeconds)
        return episode.title;
    const std::time_t when = static_cast<std::time_t>(*episode.publishedUnixSeconds);
    std::tm utc{};
    gmtime_r(&when, &utc);
    char date[16];
    std::strftime(date, sizeof date, "%Y-%m-%d", &utc);
    return std::string(date) + "  " + episode.title;
}

} // namespace

std::string episodeArticleId(const PodcastEpisode& episode) {
    // FNV-1a: each byte is XORed in, then the hash is multiplied by the prime, wrapping modulo
    // 2^64.
    std::uint64_t hash = kFnvOffset;
    for (const char c : episode.id) {
        hash ^= static_cast<unsigned char>(c);
        hash *= kFnvPrime;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string id(kHexDigits, '0');
    // Filled from the last digit backwards, four bits at a time, so leading zeros are kept and the
    // id is always 16 lowercase hex digits.
    for (int i = kHexDigits - 1; i >= 0; --i, hash >>= 4)
        id[std::size_t(i)] = kHex[hash & 0xF];
    return id;
}

Catalogue feedCatalogue(const PodcastFeed& feed) {
    std::vector<const PodcastEpisode*> episodes;
    episodes.reserve(feed.episodes.size());
    for (const PodcastEpisode& episode : feed.episodes)
        episodes.push_back(&episode);
    // Newest first; those without a date last, in the feed's order.
    std::stable_sort(episodes.begin(), episodes.end(), [](const PodcastEpisode* a, const PodcastEpisode* b) {
        return a->publishedUnixSeconds.value_or(INT64_MIN) > b->publishedUnixSeconds.value_or(INT64_MIN);
    });
    Catalogue catalogue;
    CatalogueTree& tree = catalogue.tree;
    int yearNode = CatalogueTree::kTopLevel;
    std::string year;
    for (const PodcastEpisode* episode : episodes) {
        if (tree.full()) {
            catalogue.cut = true;
            break;
        }
        // Sorted dates give non-increasing years with undated episodes last, so each year, and
        // "—", gets one branch; the kTopLevel test makes a branch for the first episode.
        if (const std::string itsYear = yearOf(*episode);
            yearNode == CatalogueTree::kTopLevel || itsYear != year) {
            year = itsYear;
            yearNode = tree.add(CatalogueTree::kTopLevel, CatalogueNodeKind::SubCategory, year, {});
        }
        tree.add(yearNode, CatalogueNodeKind::Article, captionOf(*episode),
                 ArticleRef{episodeArticleId(*episode), {}, {}}.text());
    }
    tree.finish();
    return catalogue;
}

} // namespace kb
