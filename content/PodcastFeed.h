#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kb {

// Feeds are read whole from memory: the caller stops a download past this, and a longer one is
// refused here too.
inline constexpr std::size_t kMaxPodcastFeedBytes = 16 * 1024 * 1024;
// Episodes past this are left out and counted: no show has nearly as many.
inline constexpr std::size_t kMaxPodcastEpisodes = 20000;
// Show notes and the feed's description are cut at this (on a character), and counted.
inline constexpr std::size_t kMaxShowNotesBytes = 1024 * 1024;
// Titles, ids, types and languages are cut at this, and counted.
inline constexpr std::size_t kMaxFeedTextBytes = 16 * 1024;
// A longer address is left out, and counted.
inline constexpr std::size_t kMaxFeedUrlBytes = 8 * 1024;
// Transcript links past this in one episode are left out, and counted.
inline constexpr std::size_t kMaxTranscriptsPerEpisode = 16;

// A podcast:transcript link; its attributes as the feed gives them.
struct PodcastTranscript {
    std::string url;
    std::string type;     // MIME type: "text/vtt", "application/x-subrip", "application/json", ...
    std::string language; // "" means the feed's language
    std::string rel;      // "captions" when the file has times
};

struct PodcastEpisode {
    // The guid (Atom: id); else the enclosure's address; else link and title. Unique in the feed.
    std::string id;
    std::string title; // plain text
    std::string link;
    // content:encoded (Atom: content), else description (Atom: summary), else itunes:summary;
    // HTML as the feed gives it (Atom plain text is escaped into HTML).
    std::string showNotesHtml;
    std::string enclosureUrl; // the audio (or video): always there
    std::string enclosureType;
    std::int64_t enclosureBytes = -1; // -1: not given (or given as 0)
    std::optional<std::int64_t> publishedUnixSeconds;
    std::int64_t durationSeconds = -1; // itunes:duration; -1: not given or unreadable
    std::vector<PodcastTranscript> transcripts;
};

// What was left out of a feed, counted, so the caller can say so.
struct PodcastFeedSkips {
    std::size_t episodesPastCap = 0;      // past kMaxPodcastEpisodes
    std::size_t episodesWithoutAudio = 0; // no usable enclosure: nothing to listen to
    std::size_t repeatedEpisodes = 0;     // the same id, enclosure and link again
    std::size_t transcriptsPastCap = 0;   // past kMaxTranscriptsPerEpisode
    std::size_t textsCut = 0;             // cut at kMaxShowNotesBytes or kMaxFeedTextBytes
    std::size_t addressesLeftOut = 0;     // not http(s), unresolvable, or past kMaxFeedUrlBytes
};

struct PodcastFeed {
    std::string title; // plain text
    std::string link;
    std::string description; // as given: may hold HTML
    std::string imageUrl;
    std::string language;                 // "en-us" as given (RSS language, Atom xml:lang), or ""
    std::vector<PodcastEpisode> episodes; // in the feed's order
    PodcastFeedSkips skipped;
    // Why reading ended early: the XML broke off after some episodes, which are kept.
    std::optional<std::string> damage;
};

// Where a feed's bytes came from, as far as reading them needs.
struct FeedOrigin {
    // The address that answered, after redirects: relative addresses in the feed are read
    // against it. "" leaves them out.
    std::string address;
    // The charset HTTP named for the bytes, or "".
    std::string charset;
};

// Reads an RSS 2.0 or Atom 1.0 podcast feed from its bytes as they came. The encoding is the
// byte-order mark's, else the charset HTTP named, else the XML declaration's (UTF-8 when it
// names none), as XML 1.0 (appendix F) and RFC 7303 read it; bytes that do not read in HTTP's
// charset get the declaration's, and bytes that are no UTF-8 where UTF-8 is meant are read as
// windows-1252, as publishers mean them. Any encoding iconv knows is read (GBK, GB2312, Big5,
// ISO-8859-2, ...). Blanks before the declaration are passed over, and the prefixes podcast
// feeds use without declaring them (itunes, podcast, media, content, atom, googleplay, dc)
// read as their usual namespaces. Only http(s) addresses with a host are kept; relative ones
// are read against origin.address. Entities are never loaded from outside and their expansion
// is bounded. Throws ContentError: FeedTooLarge past kMaxPodcastFeedBytes, NotAFeed for HTML
// and anything else that is no RSS or Atom, FeedUnreadable for XML that breaks off before the
// first episode or expands entities past the bound.
PodcastFeed readPodcastFeed(std::string_view bytes, const FeedOrigin& origin = {});

} // namespace kb
