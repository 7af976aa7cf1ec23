/*
 * Turns a stream of XML parser events (startElement, endElement, characters, skippedEntity) into a
 * PodcastFeed. m_depth counts open elements, and the depths of the channel, the current item and
 * an RSS image mark where the reader stands. A single capture at a time gathers the text of one
 * field into a draft string, escaping or rebuilding markup as its mode asks. When an item closes,
 * finishEpisode turns its draft into an episode, dropping ones without audio and repeats and
 * giving each a unique id. finish then builds the channel's fields and hands the feed over, so it
 * comes after the last event.
 */
#include "content/PodcastFeedBuilder.h"

#include "content/CharacterReference.h"
#include "content/ClockTime.h"
#include "content/FeedText.h"
#include "content/FeedTime.h"
#include "content/HttpError.h"
#include "content/HttpUrl.h"
#include "content/TextCodec.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <limits>
#include <optional>

namespace kb {

namespace {

// Atom's xml:lang arrives as this URI, the separator and "lang", the way startRoot looks it up.
constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
// Lower ranks win. addEnclosure keeps a new enclosure only when its rank is below the one the
// episode already holds, so an RSS enclosure (0) beats media:content (1).
constexpr int kMediaRank = 1;    // an enclosure wins over media:content
// Added for any type that is not audio/. A video enclosure ranks 2, while audio media:content
// ranks 1 and so beats it.
constexpr int kNotAudioRank = 2; // audio wins over video
// Between the parts of an episode's identity: no XML text can hold it.
constexpr char kIdentitySeparator = '\x1F';
// Control characters below this are no part of a caption.
constexpr unsigned char kFirstPrintable = 0x20;

// Only ASCII A-Z is folded. Bytes of UTF-8 characters pass through unchanged.
std::string lowercase(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return out;
}

struct Name {
    std::string_view ns;
    std::string_view local;
};

// Splits at the last separator, so the local name never holds one. A name without a separator has
// an empty namespace.
Name splitName(std::string_view name) {
    const std::size_t separator = name.rfind(kXmlNamespaceSeparator);
    if (separator == std::string_view::npos)
        return {{}, name};
    return {name.substr(0, separator), name.substr(separator + 1)};
}

// The value of the attribute named name (with its namespace, if it has one), or "".
std::string_view attribute(const char** attributes, std::string_view name) {
    // attributes is a null-terminated array of name and value pairs. The first match wins, and a
    // missing attribute reads the same as an empty one.
    for (std::size_t i = 0; attributes[i] != nullptr; i += 2) {
        if (attributes[i] == name)
            return attributes[i + 1];
    }
    return {};
}

// Unlike attribute, this tells an empty value apart from no attribute at all.
bool hasAttribute(const char** attributes, std::string_view name) {
    for (std::size_t i = 0; attributes[i] != nullptr; i += 2) {
        if (attributes[i] == name)
            return true;
    }
    return false;
}

// Elements HTML writes without an end tag: "<br></br>" would read as two line breaks.
bool isVoidHtmlElement(std::string_view local) {
    static constexpr std::array<std::string_view, 13> kVoid = {
        "area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source", "track", "wbr"};
    return std::find(kVoid.begin(), kVoid.end(), local) != kVoid.end();
}

// Attributes are written by their local name only, with values escaped. A namespaced attribute
// loses its prefix in the rebuilt HTML.
void appendStartTag(std::string& out, std::string_view local, const char** attributes) {
    out += '<';
    out += local;
    for (std::size_t i = 0; attributes[i] != nullptr; i += 2) {
        out += ' ';
        out += splitName(attributes[i]).local;
        out += "=\"";
        appendEscapedHtml(out, attributes[i + 1]);
        out += '"';
    }
    out += '>';
}

// What a listening trainer can play: audio or video, or a type the feed did not say.
bool isPlayableType(const std::string& lowerType) {
    // An empty type is accepted, so a feed that names no type still yields audio.
    return lowerType.empty() || lowerType.starts_with("audio/") || lowerType.starts_with("video/") ||
           lowerType == "application/ogg" || lowerType == "application/octet-stream";
}

bool isBlankText(std::string_view s) {
    return trimmedFeedText(s).empty();
}

// True when text starts with a scheme ("https:", "mailto:"): an address of its own, not one
// relative to the feed's (RFC 3986, section 3.1).
bool hasScheme(std::string_view text) {
    // The part before the first colon must be a letter followed by scheme characters. For example
    // "a/b:c" fails on '/', so a relative path holding a colon is still resolved against the feed.
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return false;
    const auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!isLetter(text.front()))
        return false;
    return std::all_of(text.begin() + 1, text.begin() + std::ptrdiff_t(colon), [&](char c) {
        return isLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    });
}

// The last step of an address's path, its %XX decoded where that gives UTF-8: what an episode
// without a title is called ("episode-12.mp3").
std::string fileNameOf(std::string_view address) {
    address = address.substr(0, address.find_first_of("?#"));
    if (const std::size_t scheme = address.find("://"); scheme != std::string_view::npos) {
        address.remove_prefix(scheme + 3);
        const std::size_t path = address.find('/');
        address = path == std::string_view::npos ? std::string_view() : address.substr(path);
    }
    // When there is no '/', rfind gives npos and npos + 1 wraps to 0, so the whole text is the
    // name.
    const std::string_view name = address.substr(address.rfind('/') + 1);
    const std::optional<std::string> decoded = percentDecoded(name);
    // The decoded form is used only if it is valid UTF-8 without control bytes. Otherwise the name
    // stays percent-encoded.
    const bool plain = decoded && isValidUtf8(*decoded) &&
                       std::none_of(decoded->begin(), decoded->end(),
                                    [](char c) { return static_cast<unsigned char>(c) < kFirstPrintable; });
    return plain ? *decoded : std::string(name);
}

// The first of texts with more than blanks, or "".
std::string_view firstFilled(std::initializer_list<std::string_view> texts) {
    for (const std::string_view text : texts) {
        if (!isBlankText(text))
            return text;
    }
    return {};
}

} // namespace

PodcastFeedBuilder::Ns PodcastFeedBuilder::namespaceOf(std::string_view uri) {
    if (uri.empty())
        return Ns::None;
    // These URIs must match exactly. The iTunes and podcast ones below are compared without case.
    if (uri == "http://www.w3.org/2005/Atom")
        return Ns::Atom;
    if (uri == "http://purl.org/rss/1.0/modules/content/")
        return Ns::Content;
    if (uri == "http://purl.org/dc/elements/1.1/")
        return Ns::DublinCore;
    if (uri == "http://search.yahoo.com/mrss/" || uri == "http://search.yahoo.com/mrss")
        return Ns::Media;
    const std::string lower = lowercase(uri);
    if (lower == "http://www.itunes.com/dtds/podcast-1.0.dtd" ||
        lower == "https://www.itunes.com/dtds/podcast-1.0.dtd")
        return Ns::Itunes;
    if (lower == "https://podcastindex.org/namespace/1.0" ||
        lower == "http://podcastindex.org/namespace/1.0" ||
        lower == "https://github.com/podcastindex-org/podcast-namespace/blob/main/docs/1.0.md")
        return Ns::Podcast;
    return Ns::Other;
}

void PodcastFeedBuilder::startElement(std::string_view name, const char** attributes) {
    // Every element counts, even inside a capture or under an unknown root. endElement undoes
    // this, so the events must nest.
    ++m_depth;
    const Name split = splitName(name);
    if (m_depth == 1) {
        startRoot(split.ns, split.local, attributes);
        return;
    }
    if (m_root == Root::Other)
        return;
    // While a field is captured, nested elements are never fields. Html mode writes them back as
    // tags, and other modes keep only their text.
    if (m_captureDepth != 0) {
        if (m_captureMode == Capture::Html) {
            std::string tag;
            appendStartTag(tag, split.local, attributes);
            appendCaptured(tag);
        }
        return;
    }
    // Some RSS 2.0 feeds put their own elements in a namespace of the root's.
    const Ns ns = m_root == Root::Rss && split.ns == m_rssNamespace ? Ns::None : namespaceOf(split.ns);
    // Inside an item only its direct children are fields. media:content is looked for at any
    // depth, including media:group.
    if (m_itemDepth != 0) {
        if (m_itemPastCap)
            return;
        if (ns == Ns::Media && split.local == "content") {
            // Also inside media:group. A medium that is not sound or pictures in motion is no audio.
            const std::string medium = lowercase(attribute(attributes, "medium"));
            if (medium.empty() || medium == "audio" || medium == "video")
                addEnclosure(attribute(attributes, "url"), attribute(attributes, "type"),
                             attribute(attributes, "fileSize"), kMediaRank);
        } else if (m_depth == m_itemDepth + 1) {
            startEpisodeField(ns, split.local, attributes);
        }
        return;
    }
    // RSS items count directly under rss or under channel. Atom entries count only directly under
    // feed.
    const bool isItem = (m_root == Root::Rss && ns == Ns::None && split.local == "item" &&
                         (m_depth == 2 || m_depth == m_channelDepth + 1)) ||
                        (m_root == Root::Atom && ns == Ns::Atom && split.local == "entry" && m_depth == 2);
    if (isItem) {
        m_itemDepth = m_depth;
        m_episode = {};
        // Only episodes actually kept count toward the cap. Items dropped for lacking audio or for
        // repeating do not use it up.
        m_itemPastCap = m_feed.episodes.size() >= kMaxPodcastEpisodes;
        if (m_itemPastCap)
            ++m_feed.skipped.episodesPastCap;
    } else if (m_root == Root::Rss && m_depth == 2 && ns == Ns::None && split.local == "channel") {
        m_channelDepth = m_depth;
    } else if (m_channelDepth != 0 && m_depth == m_channelDepth + 1) {
        startChannelField(ns, split.local, attributes);
    } else if (m_imageDepth != 0 && m_depth == m_imageDepth + 1 && ns == Ns::None && split.local == "url") {
        startCapture(&m_channel.imageUrl, Capture::Text, kMaxFeedTextBytes);
    }
}

void PodcastFeedBuilder::endElement(std::string_view name) {
    // A capture closes with the element that opened it. Closing tags of nested Html elements are
    // written back, except HTML's void ones.
    if (m_captureDepth != 0) {
        if (m_depth == m_captureDepth) {
            endCapture();
        } else if (m_captureMode == Capture::Html) {
            const std::string_view local = splitName(name).local;
            if (!isVoidHtmlElement(local))
                appendCaptured("</" + std::string(local) + ">");
        }
    }
    // The item's closing is handled after any capture at this depth has closed, so finishEpisode
    // sees every field filled.
    if (m_depth == m_itemDepth) {
        if (!m_itemPastCap)
            finishEpisode();
        m_itemDepth = 0;
    }
    if (m_depth == m_imageDepth)
        m_imageDepth = 0;
    // Only RSS clears this. An Atom feed's channel is its root, which ends with the document.
    if (m_depth == m_channelDepth && m_root == Root::Rss)
        m_channelDepth = 0;
    --m_depth;
}

void PodcastFeedBuilder::characters(std::string_view text) {
    if (m_captureDepth == 0)
        return;
    // Text inside inline XHTML is character data, not HTML source: it is escaped again.
    const bool escape =
        m_captureMode == Capture::Escaped || (m_captureMode == Capture::Html && m_depth != m_captureDepth);
    if (!escape) {
        appendCaptured(text);
        return;
    }
    std::string escaped;
    appendEscapedHtml(escaped, text);
    appendCaptured(escaped);
}

void PodcastFeedBuilder::skippedEntity(std::string_view name) {
    if (m_captureDepth == 0)
        return;
    // An HTML entity the feed never declared: plain text gets its character where it is a
    // known one, HTML keeps the reference for the page to read.
    const std::string reference = "&" + std::string(name) + ";";
    std::string decoded;
    // decodeCharacterReference gives how much it read, and only a reference read whole counts.
    // "&eacute;" becomes "é" in Text mode and stays "&eacute;" otherwise.
    if (m_captureMode == Capture::Text && decodeCharacterReference(reference, decoded) == reference.size())
        appendCaptured(decoded);
    else
        appendCaptured(reference);
}

void PodcastFeedBuilder::startRoot(std::string_view ns, std::string_view local, const char** attributes) {
    m_rootName = std::string(local);
    const Ns kind = namespaceOf(ns);
    // Any namespace other than the ones namespaceOf knows is taken for an RSS root.
    if ((kind == Ns::None || kind == Ns::Other) && local == "rss") {
        m_root = Root::Rss;
        m_rssNamespace = std::string(ns);
    } else if (kind == Ns::Atom && local == "feed") {
        m_root = Root::Atom;
        m_channelDepth = m_depth;
        m_channel.language =
            std::string(attribute(attributes, std::string(kXmlNamespace) + kXmlNamespaceSeparator + "lang"));
    } else {
        m_root = Root::Other;
    }
}

void PodcastFeedBuilder::startChannelField(Ns ns, std::string_view local, const char** attributes) {
    ChannelDraft& c = m_channel;
    // Like endCapture, an href fills the image only while it is still empty.
    if (ns == Ns::Itunes && local == "image") {
        // The href attribute, or (in some feeds) the address as the element's text.
        if (hasAttribute(attributes, "href")) {
            if (c.itunesImage.empty())
                c.itunesImage = attribute(attributes, "href");
        } else {
            startCapture(&c.itunesImage, Capture::Text, kMaxFeedTextBytes);
        }
    } else if (ns == Ns::Itunes && local == "summary") {
        startCapture(&c.summary, Capture::Html, kMaxShowNotesBytes);
    } else if (m_root == Root::Rss && ns == Ns::None) {
        if (local == "title")
            startCapture(&c.title, Capture::Text, kMaxFeedTextBytes);
        else if (local == "link")
            startCapture(&c.link, Capture::Text, kMaxFeedTextBytes);
        else if (local == "description")
            startCapture(&c.description, Capture::Html, kMaxShowNotesBytes);
        else if (local == "language")
            startCapture(&c.language, Capture::Text, kMaxFeedTextBytes);
        else if (local == "image")
            m_imageDepth = m_depth;
    } else if (m_root == Root::Atom && ns == Ns::Atom) {
        if (local == "title") {
            startAtomText(&c.title, attributes, &c.titleIsHtml);
        } else if (local == "subtitle") {
            // The subtitle is captured as plain text into description, where RSS would keep HTML.
            startCapture(&c.description, Capture::Text, kMaxShowNotesBytes);
        } else if (local == "link") {
            const std::string_view rel = attribute(attributes, "rel");
            if ((rel.empty() || rel == "alternate") && c.link.empty())
                c.link = attribute(attributes, "href");
        } else if (local == "logo") {
            startCapture(&c.imageUrl, Capture::Text, kMaxFeedTextBytes);
        } else if (local == "icon") {
            startCapture(&c.icon, Capture::Text, kMaxFeedTextBytes);
        }
    }
}

void PodcastFeedBuilder::startEpisodeField(Ns ns, std::string_view local, const char** attributes) {
    EpisodeDraft& e = m_episode;
    if (ns == Ns::Content && local == "encoded") {
        startCapture(&e.content, Capture::Html, kMaxShowNotesBytes);
    } else if (ns == Ns::Itunes) {
        if (local == "title")
            startCapture(&e.itunesTitle, Capture::Text, kMaxFeedTextBytes);
        else if (local == "summary")
            startCapture(&e.summary, Capture::Html, kMaxShowNotesBytes);
        else if (local == "duration")
            startCapture(&e.duration, Capture::Text, kMaxFeedTextBytes);
    } else if (ns == Ns::Podcast && local == "transcript") {
        addTranscript(attributes);
    } else if (ns == Ns::DublinCore && local == "date") {
        startCapture(&e.dcDate, Capture::Text, kMaxFeedTextBytes);
    } else if (m_root == Root::Rss && ns == Ns::None) {
        if (local == "title") {
            startCapture(&e.title, Capture::Text, kMaxFeedTextBytes);
        } else if (local == "link") {
            startCapture(&e.link, Capture::Text, kMaxFeedTextBytes);
        } else if (local == "guid") {
            // Only the first guid sets isPermaLink, matching the first-wins rule for its text.
            // Anything but "false" counts as true.
            if (e.guid.empty())
                e.guidIsPermaLink =
                    lowercase(trimmedFeedText(attribute(attributes, "isPermaLink"))) != "false";
            startCapture(&e.guid, Capture::Text, kMaxFeedTextBytes);
        } else if (local == "description") {
            startCapture(&e.description, Capture::Html, kMaxShowNotesBytes);
        } else if (local == "pubDate") {
            startCapture(&e.date, Capture::Text, kMaxFeedTextBytes);
        } else if (local == "enclosure") {
            addEnclosure(attribute(attributes, "url"), attribute(attributes, "type"),
                         attribute(attributes, "length"), 0);
        }
    } else if (m_root == Root::Atom && ns == Ns::Atom) {
        if (local == "id") {
            startCapture(&e.guid, Capture::Text, kMaxFeedTextBytes);
        } else if (local == "title") {
            startAtomText(&e.title, attributes, &e.titleIsHtml);
        } else if (local == "link") {
            const std::string_view rel = attribute(attributes, "rel");
            if (rel == "enclosure")
                addEnclosure(attribute(attributes, "href"), attribute(attributes, "type"),
                             attribute(attributes, "length"), 0);
            else if ((rel.empty() || rel == "alternate") && e.link.empty())
                e.link = attribute(attributes, "href");
        } else if (local == "content" || local == "summary") {
            // With src, the capture still runs so the nested content is consumed, but with no
            // target it is thrown away.
            std::string* target = local == "content" ? &e.content : &e.description;
            const std::string type = lowercase(trimmedFeedText(attribute(attributes, "type")));
            if (hasAttribute(attributes, "src"))
                target = nullptr; // the content lies elsewhere: the summary stands in
            // Plain text is escaped into HTML and html or xhtml is kept as markup. Any other type
            // is discarded with a limit of 0.
            if (type.empty() || type == "text" || type == "text/plain")
                startCapture(target, Capture::Escaped, kMaxShowNotesBytes);
            else if (type == "html" || type == "text/html" || type == "xhtml" ||
                     type == "application/xhtml+xml")
                startCapture(target, Capture::Html, kMaxShowNotesBytes);
            else
                startCapture(nullptr, Capture::Text, 0); // base64 or another document: not notes
        } else if (local == "published") {
            startCapture(&e.date, Capture::Text, kMaxFeedTextBytes);
        } else if (local == "updated") {
            startCapture(&e.updated, Capture::Text, kMaxFeedTextBytes);
        }
    }
}

void PodcastFeedBuilder::startAtomText(std::string* target, const char** attributes, bool* isHtml) {
    const std::string type = lowercase(trimmedFeedText(attribute(attributes, "type")));
    // xhtml reads as its text: the Text capture leaves the markup out.
    if (target->empty())
        *isHtml = type == "html";
    startCapture(target, Capture::Text, kMaxFeedTextBytes);
}

// Only one capture runs at a time. startElement returns early while one is open, so none can start
// inside another.
void PodcastFeedBuilder::startCapture(std::string* target, Capture mode, std::size_t maxBytes) {
    m_captureTarget = target;
    m_captureDepth = m_depth;
    m_captureMode = mode;
    m_captureMaxBytes = maxBytes;
    m_captureCut = false;
    m_captured.clear();
}

void PodcastFeedBuilder::appendCaptured(std::string_view text) {
    if (m_captureTarget == nullptr || m_captureCut)
        return;
    // The text is cut on a character boundary and later text is dropped. For example, with a limit
    // of 10, 8 bytes held and 5 more given, at most 2 bytes are added and the capture is marked
    // cut.
    if (m_captured.size() + text.size() > m_captureMaxBytes) {
        m_captured += utf8Prefix(text, m_captureMaxBytes - m_captured.size());
        m_captureCut = true;
        return;
    }
    m_captured += text;
}

void PodcastFeedBuilder::endCapture() {
    if (m_captureTarget != nullptr) {
        // A cut is counted even when the target already held a value and this text is thrown away.
        if (m_captureCut)
            ++m_feed.skipped.textsCut;
        // The first of a repeated field counts.
        if (m_captureTarget->empty())
            *m_captureTarget = std::move(m_captured);
    }
    m_captureTarget = nullptr;
    m_captureDepth = 0;
    m_captured.clear();
}

void PodcastFeedBuilder::addEnclosure(std::string_view address, std::string_view type, std::string_view bytes,
                                      int rank) {
    const std::string lowerType = lowercase(trimmedFeedText(type));
    if (!isPlayableType(lowerType))
        return;
    if (!lowerType.starts_with("audio/"))
        rank += kNotAudioRank;
    // The rank is checked before the address. A lower-ranked enclosure whose address fails leaves
    // the earlier one in place.
    if (rank >= m_episode.enclosure.rank)
        return;
    std::string checked = url(address);
    if (checked.empty())
        return;
    Enclosure& enclosure = m_episode.enclosure;
    enclosure.url = std::move(checked);
    // The type is stored trimmed but with its own case. Only the comparison above used lowercase.
    enclosure.type = text(type);
    enclosure.rank = rank;
    const auto value = decimalValue(trimmedFeedText(bytes), std::numeric_limits<std::int64_t>::max());
    // Many feeds write 0 for "not known".
    enclosure.bytes = value && *value > 0 ? *value : -1;
}

void PodcastFeedBuilder::addTranscript(const char** attributes) {
    // Only transcripts with a usable address are stored. Ones refused below do not fill the cap.
    if (m_episode.transcripts.size() >= kMaxTranscriptsPerEpisode) {
        ++m_feed.skipped.transcriptsPastCap;
        return;
    }
    std::string address = url(attribute(attributes, "url"));
    if (address.empty())
        return;
    m_episode.transcripts.push_back({std::move(address), text(attribute(attributes, "type")),
                                     text(attribute(attributes, "language")),
                                     text(attribute(attributes, "rel"))});
}

void PodcastFeedBuilder::finishEpisode() {
    EpisodeDraft& d = m_episode;
    // An item with no playable enclosure is counted and dropped.
    if (d.enclosure.url.empty()) {
        ++m_feed.skipped.episodesWithoutAudio;
        return;
    }
    PodcastEpisode e;
    // The item's own title comes first, then itunes:title. Failing both, the audio's file name is
    // used, so every kept episode has a title.
    e.title = isBlankText(d.title) ? title(d.itunesTitle, false) : title(d.title, d.titleIsHtml);
    if (e.title.empty())
        e.title = text(fileNameOf(d.enclosure.url));
    e.link = url(d.link);
    const std::string guid = text(d.guid);
    // A guid stands in for a missing link only when it is a permalink that starts with an http(s)
    // scheme.
    if (e.link.empty() && d.guidIsPermaLink && (guid.starts_with("http://") || guid.starts_with("https://")))
        e.link = url(guid);
    e.showNotesHtml = notes(firstFilled({d.content, d.description, d.summary}));
    e.enclosureUrl = std::move(d.enclosure.url);
    e.enclosureType = std::move(d.enclosure.type);
    e.enclosureBytes = d.enclosure.bytes;
    // pubDate (or Atom published) comes first, then dc:date, then updated. The first that parses
    // is used.
    for (const std::string* date : {&d.date, &d.dcDate, &d.updated}) {
        if ((e.publishedUnixSeconds = feedDateUnixSeconds(*date)))
            break;
    }
    e.durationSeconds = feedDurationSeconds(d.duration).value_or(-1);
    e.transcripts = std::move(d.transcripts);

    // An item that matches another in guid, audio, link and title is the same episode listed
    // twice. A repeated guid alone is a publisher's slip on a new episode: it keeps a fallback
    // id, or a numbered one.
    std::string identity = guid;
    for (const std::string* part : {&e.enclosureUrl, &e.link, &e.title})
        (identity += kIdentitySeparator) += *part;
    if (!m_identities.insert(std::move(identity)).second) {
        ++m_feed.skipped.repeatedEpisodes;
        return;
    }
    const std::string linkAndTitle =
        e.link.empty() || e.title.empty() ? e.link + e.title : e.link + " " + e.title;
    const std::initializer_list<const std::string*> candidates = {&guid, &e.enclosureUrl, &linkAndTitle};
    // The id is the first non-empty candidate that no earlier episode took: the guid, then the
    // audio address, then link and title.
    for (const std::string* candidate : candidates) {
        if (!candidate->empty() && m_ids.insert(*candidate).second) {
            e.id = *candidate;
            break;
        }
    }
    // For a taken guid "g" the ids tried are "g#2", "g#3" and so on. A number already used, for
    // example by a feed's own guid "g#2", is skipped. m_nextNumber remembers where to go on, so
    // each repeat does not recount from 2.
    if (e.id.empty()) {
        const std::string& base = guid.empty() ? e.enclosureUrl : guid; // an episode always has audio
        // Counted on from the last number given to base, so crafted repeats stay cheap.
        std::size_t& number = m_nextNumber.try_emplace(base, 2).first->second;
        while (e.id.empty()) {
            std::string numbered = base + "#" + std::to_string(number++);
            if (m_ids.insert(numbered).second)
                e.id = std::move(numbered);
        }
    }
    m_feed.episodes.push_back(std::move(e));
}

// Empty text returns "" without counting. Anything else that ends up unusable is counted as an
// address left out.
std::string PodcastFeedBuilder::url(std::string_view text) {
    text = trimmedFeedText(text);
    if (text.empty())
        return {};
    std::optional<std::string> resolved;
    // Only scheme-less text is resolved, and only when a base address is known. Text with a
    // scheme, or text that fails to resolve, is checked as it stands.
    if (!hasScheme(text) && !m_baseAddress.empty() && text.size() <= kMaxFeedUrlBytes &&
        (resolved = resolvedReference(m_baseAddress, text)))
        text = *resolved;
    const std::string scheme = lowercase(text.substr(0, text.find(':')));
    // A usable address has an http(s) scheme, fits the length bound and parses as an HttpUrl. A
    // relative address with no base fails here.
    bool usable =
        hasScheme(text) && text.size() <= kMaxFeedUrlBytes && (scheme == "http" || scheme == "https");
    if (usable) {
        try {
            HttpUrl::parse(text);
        } catch (const HttpError&) {
            usable = false;
        }
    }
    if (!usable) {
        ++m_feed.skipped.addressesLeftOut;
        return {};
    }
    return std::string(text);
}

std::string PodcastFeedBuilder::text(std::string_view text) {
    text = trimmedFeedText(text);
    // The text is trimmed first, then cut on a character boundary and counted.
    if (text.size() > kMaxFeedTextBytes) {
        ++m_feed.skipped.textsCut;
        text = utf8Prefix(text, kMaxFeedTextBytes);
    }
    return std::string(text);
}

std::string PodcastFeedBuilder::notes(std::string_view html) {
    // The cap comes after withWindows1252Controls, which can make the text longer than it was
    // captured.
    return capped(withWindows1252Controls(std::string(trimmedFeedText(html))), kMaxShowNotesBytes);
}

std::string PodcastFeedBuilder::title(std::string_view text, bool isHtml) {
    return capped(plainFeedTitle(text, isHtml), kMaxFeedTextBytes);
}

std::string PodcastFeedBuilder::capped(std::string text, std::size_t maxBytes) {
    // Windows-1252 characters take three bytes where their controls took two.
    if (text.size() > maxBytes) {
        ++m_feed.skipped.textsCut;
        // The cut keeps the longest UTF-8 prefix within maxBytes.
        text.resize(utf8Prefix(text, maxBytes).size());
    }
    return text;
}

PodcastFeed PodcastFeedBuilder::finish() {
    ChannelDraft& c = m_channel;
    m_feed.title = title(c.title, c.titleIsHtml);
    m_feed.link = url(c.link);
    m_feed.description = notes(firstFilled({c.description, c.summary}));
    // The image is itunes:image first, then the RSS image url or Atom logo, then the Atom icon.
    // The first usable address wins.
    for (const std::string* image : {&c.itunesImage, &c.imageUrl, &c.icon}) {
        if (!(m_feed.imageUrl = url(*image)).empty())
            break;
    }
    m_feed.language = text(c.language);
    // m_feed is moved out, so a second call would return a moved-from feed.
    return std::move(m_feed);
}

} // namespace kb
