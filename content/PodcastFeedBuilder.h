#pragma once

#include "content/PodcastFeed.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kb {

// Between an XML parser's namespace URI and an element's or attribute's local name. No XML 1.0
// document can hold it, so no namespace URI clashes with it.
inline constexpr char kXmlNamespaceSeparator = '\x01';

// Turns the events of a namespace-aware XML parser (names as "URI<separator>local", attributes
// as expat lists them: name, value, ..., nullptr) into a PodcastFeed: RSS 2.0 with the itunes,
// content, podcast, Dublin Core and Media RSS extensions, or Atom 1.0.
class PodcastFeedBuilder {
public:
    enum class Root { NotYet, Rss, Atom, Other };

    // Relative addresses in the feed are read against baseAddress (the feed's own); with none
    // they are left out.
    explicit PodcastFeedBuilder(std::string baseAddress = {})
        : m_baseAddress(std::move(baseAddress)) {}

    void startElement(std::string_view name, const char** attributes);
    void endElement(std::string_view name);
    void characters(std::string_view text);
    // A reference to an entity that was never declared ("&nbsp;" without a DTD).
    void skippedEntity(std::string_view name);

    Root root() const { return m_root; }
    // The root element's local name, once there is one.
    const std::string& rootName() const { return m_rootName; }
    std::size_t episodeCount() const { return m_feed.episodes.size(); }
    PodcastFeed finish();

private:
    // Namespaces by URI; feeds spell some of them in more than one way.
    enum class Ns { None, Itunes, Podcast, Content, Atom, Media, DublinCore, Other };

    // How a field's text is collected.
    enum class Capture {
        Text,    // character data as it is; child elements add only their text
        Html,    // HTML source as it is; child elements (inline XHTML) are written out as markup
        Escaped, // plain text escaped into HTML
    };

    struct Enclosure {
        std::string url;
        std::string type;
        std::int64_t bytes = -1;
        int rank = INT_MAX; // lower is better
    };

    // An item's fields as the feed writes them, until the item ends.
    struct EpisodeDraft {
        std::string title, itunesTitle, link, guid, content, description, summary, date, dcDate, updated,
            duration;
        bool guidIsPermaLink = false;
        bool titleIsHtml = false;
        Enclosure enclosure;
        std::vector<PodcastTranscript> transcripts;
    };

    struct ChannelDraft {
        std::string title, link, description, summary, language, imageUrl, itunesImage, icon;
        bool titleIsHtml = false;
    };

    static Ns namespaceOf(std::string_view uri);

    void startRoot(std::string_view ns, std::string_view local, const char** attributes);
    void startChannelField(Ns ns, std::string_view local, const char** attributes);
    void startEpisodeField(Ns ns, std::string_view local, const char** attributes);
    void startAtomText(std::string* target, const char** attributes, bool* isHtml);
    void startCapture(std::string* target, Capture mode, std::size_t maxBytes);
    void appendCaptured(std::string_view text);
    void endCapture();
    void addEnclosure(std::string_view url, std::string_view type, std::string_view bytes, int rank);
    void addTranscript(const char** attributes);
    void finishEpisode();

    std::string url(std::string_view text);
    std::string text(std::string_view text);
    std::string notes(std::string_view html);
    std::string title(std::string_view text, bool isHtml);
    std::string capped(std::string text, std::size_t maxBytes);

    std::string m_baseAddress;
    PodcastFeed m_feed;
    ChannelDraft m_channel;
    EpisodeDraft m_episode;
    std::set<std::string> m_ids;
    std::set<std::string> m_identities;
    std::map<std::string, std::size_t> m_nextNumber;
    Root m_root = Root::NotYet;
    std::string m_rootName;
    std::string m_rssNamespace; // usually none

    int m_depth = 0;
    int m_channelDepth = 0; // the channel (Atom: the feed), or 0
    int m_itemDepth = 0;    // the item or entry being read, or 0
    int m_imageDepth = 0;   // the channel's image, or 0
    bool m_itemPastCap = false;

    std::string* m_captureTarget = nullptr;
    int m_captureDepth = 0; // the field's element, or 0 when nothing is collected
    Capture m_captureMode = Capture::Text;
    std::size_t m_captureMaxBytes = 0;
    bool m_captureCut = false;
    std::string m_captured;
};

} // namespace kb
