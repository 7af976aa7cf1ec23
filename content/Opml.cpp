/*
 * Reads subscription lists in OPML and writes them back. readOpml runs an expat parser whose start
 * handler collects each outline's address and title into a Reading reached through the user data
 * pointer. When expat meets an encoding it does not know, the bytes are converted to UTF-8 and
 * parsed once more. The outcome's root name, error and depth flag are then turned into a
 * ContentError in a fixed order. writeOpml emits an OPML 2.0 document with every value escaped.
 */
#include "content/Opml.h"

#include "content/BoundedXmlParser.h"
#include "content/ContentError.h"
#include "content/FeedText.h"
#include "content/HttpDate.h"
#include "content/HttpError.h"
#include "content/HttpUrl.h"
#include "content/TextCodec.h"

#include <cerrno>
#include <exception>
#include <fstream>
#include <optional>
#include <set>

namespace kb {

namespace {

using Fault = ContentError::FeedFault;

// Folders of folders are a few levels deep.
constexpr int kMaxDepth = 64;
constexpr std::size_t kMaxEncodingNameBytes = 40;
constexpr std::size_t kMaxTitleBytes = 1024;
constexpr std::size_t kMaxUrlBytes = 8 * 1024;
constexpr std::size_t kMaxNameInMessageBytes = 64;
// Control characters below this (but tabs and line ends) are no XML 1.0.
constexpr unsigned char kFirstPrintable = 0x20;

// Handler state for one parse; parser is set only while XML_Parse runs, so the handlers can stop
// it.
struct Reading {
    XML_Parser parser = nullptr;
    std::vector<OpmlFeed> feeds;
    std::set<std::string> seen;
    std::string rootName;
    std::string unknownEncoding;
    int depth = 0;
    bool tooDeep = false;
};

// attributes alternates names and values and ends with a null name; a missing attribute gives an
// empty view.
std::string_view attribute(const char** attributes, std::string_view name) {
    for (std::size_t i = 0; attributes[i] != nullptr; i += 2) {
        if (attributes[i] == name)
            return attributes[i + 1];
    }
    return {};
}

bool isWebAddress(std::string_view text) {
    // Long addresses are refused before parsing, and anything HttpUrl::parse throws on is not
    // taken as a feed address.
    if (text.size() > kMaxUrlBytes)
        return false;
    try {
        HttpUrl::parse(text);
        return true;
    } catch (const HttpError&) {
        return false;
    }
}

void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto& reading = *static_cast<Reading*>(data);
    // Past 64 open elements the parse stops and tooDeep is set, which readOpml reports as
    // NestedTooDeep.
    if (++reading.depth > kMaxDepth) {
        reading.tooDeep = true;
        XML_StopParser(reading.parser, XML_FALSE);
        return;
    }
    if (reading.depth == 1) {
        // The root's name is kept even when it is not opml, so readOpml can name the other
        // document in its message.
        reading.rootName = name;
        if (reading.rootName != "opml")
            XML_StopParser(reading.parser, XML_FALSE);
        return;
    }
    // Only outline elements below the root count, and once kMaxOpmlFeeds are collected the rest
    // are ignored.
    if (std::string_view(name) != "outline" || reading.feeds.size() >= kMaxOpmlFeeds)
        return;
    const std::string url(trimmedFeedText(attribute(attributes, "xmlUrl")));
    // seen drops any later outline with the same trimmed address, so the first one's title wins.
    if (!isWebAddress(url) || !reading.seen.insert(url).second)
        return;
    std::string_view title = trimmedFeedText(attribute(attributes, "title"));
    if (title.empty())
        title = trimmedFeedText(attribute(attributes, "text"));
    reading.feeds.push_back({std::string(utf8Prefix(title, kMaxTitleBytes)), url});
}

void XMLCALL onEnd(void* data, const XML_Char*) {
    --static_cast<Reading*>(data)->depth;
}

int XMLCALL onUnknownEncoding(void* data, const XML_Char* name, XML_Encoding*) {
    // Returning an error makes expat fail with XML_ERROR_UNKNOWN_ENCODING; the name is kept for
    // the retry and for the message.
    static_cast<Reading*>(data)->unknownEncoding = name;
    return XML_STATUS_ERROR;
}

struct Outcome {
    Reading reading;
    XML_Error error = XML_ERROR_NONE;
    std::uint64_t lineNumber = 0;
};

Outcome parse(std::string_view bytes, const XML_Char* encoding) {
    Outcome outcome;
    const XmlParser parser = boundedXmlParser(encoding);
    if (!parser)
        throw ContentError::subscriptionListUnreadable(0, Fault::NoXmlReader);
    outcome.reading.parser = parser.get();
    XML_SetUserData(parser.get(), &outcome.reading);
    XML_SetElementHandler(parser.get(), onStart, onEnd);
    XML_SetUnknownEncodingHandler(parser.get(), onUnknownEncoding, &outcome.reading);
    if (XML_Parse(parser.get(), bytes.data(), static_cast<int>(bytes.size()), XML_TRUE) != XML_STATUS_OK)
        outcome.error = XML_GetErrorCode(parser.get());
    outcome.lineNumber = XML_GetCurrentLineNumber(parser.get());
    // The parser is destroyed when this function returns, so the pointer to it is cleared.
    outcome.reading.parser = nullptr;
    return outcome;
}

bool isEncodingName(std::string_view name) {
    return !name.empty() && name.size() <= kMaxEncodingNameBytes &&
           name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_.:") ==
               std::string_view::npos;
}

// text as an XML attribute's value: markup escaped, line ends kept as references, characters
// XML 1.0 cannot hold left out.
void appendAttribute(std::string& out, std::string_view text) {
    std::string escaped;
    appendEscapedHtml(escaped, text);
    // Tab, line feed and carriage return become character references so attribute normalisation in
    // a reader keeps them; other bytes below 0x20 are dropped.
    for (const char c : escaped) {
        if (c == '\t')
            out += "&#9;";
        else if (c == '\n')
            out += "&#10;";
        else if (c == '\r')
            out += "&#13;";
        else if (static_cast<unsigned char>(c) >= kFirstPrintable)
            out += c;
    }
}

} // namespace

std::vector<OpmlFeed> readOpml(std::string_view bytes) {
    if (bytes.size() > kMaxOpmlBytes)
        throw ContentError::subscriptionListUnreadable(0, Fault::TooLarge);
    Outcome outcome = parse(bytes, nullptr);
    std::optional<std::string> converted;
    // The retry happens only for a plausible encoding name that charsetToUtf8 can convert, and the
    // converted text is parsed with UTF-8 forced over its declaration.
    if (outcome.error == XML_ERROR_UNKNOWN_ENCODING && isEncodingName(outcome.reading.unknownEncoding) &&
        (converted = charsetToUtf8(bytes, outcome.reading.unknownEncoding)))
        outcome = parse(*converted, "UTF-8");
    const Reading& reading = outcome.reading;
    // The checks run in order: a wrong root, an encoding still unknown, excessive depth, entity
    // amplification, then any other parse error; with none, the feeds are returned, possibly none
    // at all.
    if (!reading.rootName.empty() && reading.rootName != "opml")
        throw ContentError::subscriptionListUnreadable(
            outcome.lineNumber, Fault::OtherDocument,
            std::string(utf8Prefix(reading.rootName, kMaxNameInMessageBytes)));
    if (outcome.error == XML_ERROR_UNKNOWN_ENCODING)
        throw ContentError::subscriptionListUnreadable(
            outcome.lineNumber, Fault::UnknownEncoding,
            std::string(utf8Prefix(reading.unknownEncoding, kMaxNameInMessageBytes)));
    if (reading.tooDeep)
        throw ContentError::subscriptionListUnreadable(outcome.lineNumber, Fault::NestedTooDeep);
    if (outcome.error == XML_ERROR_AMPLIFICATION_LIMIT_BREACH)
        throw ContentError::subscriptionListUnreadable(outcome.lineNumber, Fault::EntitiesTooLarge,
                                                       XML_ErrorString(outcome.error));
    // No root seen means the input was not XML at all; otherwise the XML broke after the root.
    if (outcome.error != XML_ERROR_NONE)
        throw ContentError::subscriptionListUnreadable(
            outcome.lineNumber, reading.rootName.empty() ? Fault::NotXml : Fault::BrokenXml,
            XML_ErrorString(outcome.error));
    return reading.feeds;
}

std::vector<OpmlFeed> readOpmlFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw ContentError::fileError(ContentError::Kind::CannotOpenFile, path, errno);
    // One byte past the limit is read, so an oversized file reaches readOpml longer than
    // kMaxOpmlBytes and is refused as TooLarge.
    std::string bytes(kMaxOpmlBytes + 1, '\0');
    file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A short read sets eof and fail but not bad, so only a real read error ends here.
    if (file.bad())
        throw ContentError::fileError(ContentError::Kind::CannotOpenFile, path, errno);
    bytes.resize(static_cast<std::size_t>(file.gcount()));
    return readOpml(bytes);
}

std::string writeOpml(const std::vector<OpmlFeed>& feeds, std::string_view title, std::time_t createdAt) {
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<opml version=\"2.0\">\n  <head>\n    <title>";
    appendAttribute(out, title);
    out += "</title>\n    <dateCreated>" + httpDate(createdAt) + "</dateCreated>\n  </head>\n  <body>\n";
    for (const OpmlFeed& feed : feeds) {
        // A feed without a title is written with its address as both text and title.
        const std::string& text = feed.title.empty() ? feed.url : feed.title;
        out += "    <outline type=\"rss\" text=\"";
        appendAttribute(out, text);
        out += "\" title=\"";
        appendAttribute(out, text);
        out += "\" xmlUrl=\"";
        appendAttribute(out, feed.url);
        out += "\"/>\n";
    }
    out += "  </body>\n</opml>\n";
    return out;
}

} // namespace kb
