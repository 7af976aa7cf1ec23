// Any bytes read as a podcast feed: what comes out is within its caps, UTF-8, with unique ids and
// only http(s) addresses; what is refused says why.
#include "FuzzChecks.h"
#include "content/ContentError.h"
#include "content/PodcastFeed.h"

#include <cstdint>
#include <set>
#include <string>

using namespace kb;
using kb::fuzz::expect;

namespace {

// Checks the cap and UTF-8. The detail shows only the first 80 bytes, so messages stay short.
void checkText(const std::string& text, std::size_t maxBytes, const char* what) {
    expect(text.size() <= maxBytes, what, text.substr(0, 80));
    expect(kb::fuzz::wellFormedUtf8(text), "feed text is UTF-8", text.substr(0, 80));
}

// An empty address means none was given. That is allowed except where the caller marks the address
// as required.
void checkAddress(const std::string& url, bool required) {
    if (url.empty()) {
        expect(!required, "an episode has its audio");
        return;
    }
    expect(url.size() <= kMaxFeedUrlBytes, "addresses are within their cap", url.substr(0, 80));
    std::string start = url.substr(0, 8);
    for (char& c : start)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    expect(start.starts_with("http://") || start.starts_with("https://"), "addresses are absolute http(s)",
           url.substr(0, 80));
    // find_first_of returning 0 would mean the address starts with a blank or a line end. That is
    // refused.
    expect(url.find_first_of(" \t\r\n") != 0, "addresses are trimmed", url.substr(0, 80));
}

void checkFeed(const PodcastFeed& feed) {
    checkText(feed.title, kMaxFeedTextBytes, "the title is within its cap");
    checkText(feed.description, kMaxShowNotesBytes, "the description is within its cap");
    checkText(feed.language, kMaxFeedTextBytes, "the language is within its cap");
    checkAddress(feed.link, false);
    checkAddress(feed.imageUrl, false);
    expect(feed.episodes.size() <= kMaxPodcastEpisodes, "no more episodes than the cap");
    // insert(...).second is false for an id already in the set, so a duplicate fails the check.
    std::set<std::string> ids;
    for (const PodcastEpisode& e : feed.episodes) {
        expect(!e.id.empty() && ids.insert(e.id).second, "ids are there and unique", e.id);
        // An id may be longer than one text field. The bound allows three text caps plus one
        // address cap.
        checkText(e.id, 3 * kMaxFeedTextBytes + kMaxFeedUrlBytes, "ids are bounded");
        checkText(e.title, kMaxFeedTextBytes, "episode titles are within their cap");
        expect(e.title.find_first_of("\t\r\n") == std::string::npos, "titles are one line", e.title);
        checkText(e.showNotesHtml, kMaxShowNotesBytes, "show notes are within their cap");
        checkText(e.enclosureType, kMaxFeedTextBytes, "types are within their cap");
        checkAddress(e.link, false);
        checkAddress(e.enclosureUrl, true);
        // -1 marks an unknown length. A length of zero is refused.
        expect(e.enclosureBytes == -1 || e.enclosureBytes > 0, "a length is known and positive, or -1");
        expect(e.durationSeconds >= -1, "a duration is known, or -1");
        expect(e.transcripts.size() <= kMaxTranscriptsPerEpisode, "no more transcripts than the cap");
        for (const PodcastTranscript& t : e.transcripts) {
            checkAddress(t.url, true);
            checkText(t.type, kMaxFeedTextBytes, "transcript types are within their cap");
            checkText(t.language, kMaxFeedTextBytes, "transcript languages are within their cap");
            checkText(t.rel, kMaxFeedTextBytes, "transcript relations are within their cap");
        }
    }
    // A feed marked damaged is acceptable only if it still yields episodes.
    if (feed.damage)
        expect(!feed.episodes.empty(), "a damaged feed is kept only with episodes");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        checkFeed(readPodcastFeed(bytes));
    } catch (const ContentError& e) {
        // Refusals must come as ContentError of one of the two feed kinds, with a message. Any
        // other exception escapes and crashes the run.
        expect(*e.what() != '\0', "a refusal says why");
        using Kind = ContentError::Kind;
        expect(e.kind() == Kind::NotAFeed || e.kind() == Kind::FeedUnreadable,
               "a refusal is of a feed's kind", e.what());
    }
    return 0;
}
