#include "content/PodcastFeed.h"

#include "content/BoundedXmlParser.h"
#include "content/ContentError.h"
#include "content/FeedText.h"
#include "content/PodcastFeedBuilder.h"
#include "content/TextCodec.h"
#include "content/XmlNamespaceScope.h"

#include <exception>
#include <memory>

namespace kb {

namespace {

// Feeds nest a few levels, inline XHTML a few more; expat keeps every open element, so a
// document of nothing but start tags would hold hundreds of megabytes.
constexpr int kMaxElementDepth = 256;
// Encoding names are short; anything else is not handed to iconv.
constexpr std::size_t kMaxEncodingNameBytes = 40;
constexpr std::size_t kMaxNameInMessageBytes = 64;
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
constexpr std::string_view kUtf16BeMark = "\xFE\xFF";

struct Parse {
    explicit Parse(const FeedOrigin& origin)
        : builder(origin.address) {}

    XML_Parser parser = nullptr;
    XmlNamespaceScope names{kXmlNamespaceSeparator};
    PodcastFeedBuilder builder;
    std::string declaredEncoding; // as the XML declaration names it
    std::string unknownEncoding;  // a name expat does not read by itself
    std::exception_ptr failure;   // thrown in a handler: it must not unwind through expat
    int depth = 0;
    bool tooDeep = false;
    XML_Error error = XML_ERROR_NONE;
    std::uint64_t lineNumber = 0;
};

template <typename Step> void guarded(void* data, Step step) {
    auto* parse = static_cast<Parse*>(data);
    if (parse->failure)
        return;
    try {
        step(*parse);
    } catch (...) {
        parse->failure = std::current_exception();
        XML_StopParser(parse->parser, XML_FALSE);
    }
}

void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char** attributes) {
    guarded(data, [&](Parse& parse) {
        if (++parse.depth > kMaxElementDepth) {
            parse.tooDeep = true;
            XML_StopParser(parse.parser, XML_FALSE);
            return;
        }
        const std::string& resolved = parse.names.startElement(name, attributes);
        parse.builder.startElement(resolved, parse.names.resolvedAttributes());
        // An error page or another XML document: there is nothing more to read.
        if (parse.builder.root() == PodcastFeedBuilder::Root::Other)
            XML_StopParser(parse.parser, XML_FALSE);
    });
}

void XMLCALL onEnd(void* data, const XML_Char* name) {
    guarded(data, [&](Parse& parse) {
        parse.builder.endElement(parse.names.endElement(name));
        --parse.depth;
    });
}

void XMLCALL onCharacters(void* data, const XML_Char* text, int length) {
    guarded(data, [&](Parse& parse) {
        parse.builder.characters(std::string_view(text, static_cast<std::size_t>(length)));
    });
}

void XMLCALL onSkippedEntity(void* data, const XML_Char* name, int isParameterEntity) {
    if (isParameterEntity == 0)
        guarded(data, [&](Parse& parse) { parse.builder.skippedEntity(name); });
}

void XMLCALL onXmlDeclaration(void* data, const XML_Char*, const XML_Char* encoding, int) {
    if (encoding != nullptr)
        static_cast<Parse*>(data)->declaredEncoding = encoding;
}

// expat reads UTF-8, UTF-16, ISO-8859-1 and US-ASCII by itself; for any other name the bytes
// are converted to UTF-8 and read again.
int XMLCALL onUnknownEncoding(void* data, const XML_Char* name, XML_Encoding*) {
    static_cast<Parse*>(data)->unknownEncoding = name;
    return XML_STATUS_ERROR;
}

// bytes read through expat, in the encoding the document declares or in encoding when given.
// Namespaces are resolved by XmlNamespaceScope rather than by expat, which refuses a whole feed
// for one undeclared prefix.
std::unique_ptr<Parse> parse(std::string_view bytes, const XML_Char* encoding, const FeedOrigin& origin) {
    auto parse = std::make_unique<Parse>(origin);
    const XmlParser parser = boundedXmlParser(encoding);
    if (!parser)
        throw ContentError::feedUnreadable(0, ContentError::FeedFault::NoXmlReader);
    parse->parser = parser.get();
    XML_SetUserData(parser.get(), parse.get());
    XML_SetElementHandler(parser.get(), onStart, onEnd);
    XML_SetCharacterDataHandler(parser.get(), onCharacters);
    XML_SetSkippedEntityHandler(parser.get(), onSkippedEntity);
    XML_SetXmlDeclHandler(parser.get(), onXmlDeclaration);
    XML_SetUnknownEncodingHandler(parser.get(), onUnknownEncoding, parse.get());
    if (XML_Parse(parser.get(), bytes.data(), static_cast<int>(bytes.size()), XML_TRUE) != XML_STATUS_OK)
        parse->error = XML_GetErrorCode(parser.get());
    parse->lineNumber = XML_GetCurrentLineNumber(parser.get());
    parse->parser = nullptr;
    if (parse->failure)
        std::rethrow_exception(parse->failure);
    return parse;
}

bool isEncodingName(std::string_view name) {
    if (name.empty() || name.size() > kMaxEncodingNameBytes)
        return false;
    for (const char c : name) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                             c == '-' || c == '_' || c == '.' || c == ':';
        if (!allowed)
            return false;
    }
    return true;
}

std::string lowercase(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Where the document's text starts, and in which encoding, before its XML declaration is read:
// a byte-order mark decides, else the charset HTTP named (RFC 7303, section 3.2), else the
// declaration itself. Blanks in front of the declaration, which some publishers leave, are
// passed over: expat would refuse the declaration after them.
struct DocumentStart {
    std::string_view bytes; // without the mark and the blanks
    std::string encoding;   // "" when the declaration decides
    bool marked = false;
};

bool isBlankByte(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

DocumentStart documentStart(std::string_view bytes, const std::string& httpCharset) {
    DocumentStart start{bytes, {}, true};
    int highByte = -1; // for UTF-16: where in each pair a blank's zero byte stands
    if (bytes.starts_with(kUtf8Mark)) {
        start.encoding = "UTF-8";
        start.bytes.remove_prefix(kUtf8Mark.size());
    } else if (bytes.starts_with(kUtf16LeMark)) {
        start.encoding = "UTF-16LE";
        start.bytes.remove_prefix(kUtf16LeMark.size());
        highByte = 1;
    } else if (bytes.starts_with(kUtf16BeMark)) {
        start.encoding = "UTF-16BE";
        start.bytes.remove_prefix(kUtf16BeMark.size());
        highByte = 0;
    } else {
        start.marked = false;
        if (isEncodingName(httpCharset))
            start.encoding = httpCharset;
    }
    if (highByte < 0) {
        if (!lowercase(start.encoding).starts_with("utf-16")) {
            while (!start.bytes.empty() && isBlankByte(start.bytes.front()))
                start.bytes.remove_prefix(1);
        }
        return start;
    }
    while (start.bytes.size() >= 2 && start.bytes[std::size_t(highByte)] == '\0' &&
           isBlankByte(start.bytes[std::size_t(1 - highByte)]))
        start.bytes.remove_prefix(2);
    return start;
}

// The bytes did not read in the encoding given: not a fault of the XML's shape.
bool brokeOnBytes(const Parse& parse) {
    return parse.error != XML_ERROR_NONE && parse.error != XML_ERROR_ABORTED &&
           parse.error != XML_ERROR_AMPLIFICATION_LIMIT_BREACH && parse.error != XML_ERROR_UNKNOWN_ENCODING;
}

// A feed that says (or, by saying nothing, means) UTF-8 but holds other bytes was nearly always
// written in windows-1252.
bool isWindows1252InDisguise(const DocumentStart& start, const std::string& encoding, const Parse& parse) {
    const std::string declared = lowercase(encoding.empty() ? parse.declaredEncoding : encoding);
    return brokeOnBytes(parse) && (declared.empty() || declared == "utf-8") && !start.marked &&
           start.bytes.find('\0') == std::string_view::npos && !isValidUtf8(start.bytes);
}

std::string errorText(const Parse& parse) {
    const XML_LChar* text = XML_ErrorString(parse.error);
    return text != nullptr ? text : "XML error " + std::to_string(parse.error);
}

std::string nameInMessage(std::string_view name) {
    return std::string(utf8Prefix(name, kMaxNameInMessageBytes));
}

using Fault = ContentError::FeedFault;

// Bytes that did not even start an XML element.
[[noreturn]] void refuseAsNoFeed(std::string_view bytes, const Parse& parse) {
    const std::string start =
        lowercase(trimmedFeedText(bytes).substr(0, std::string_view("<!doctype html").size()));
    if (start.starts_with("<!doctype html") || start.starts_with("<html"))
        throw ContentError::notAFeed(Fault::HtmlPage);
    if (start.empty())
        throw ContentError::notAFeed(Fault::EmptyDocument);
    throw ContentError::notAFeed(Fault::NotXml,
                                 errorText(parse) + " at line " + std::to_string(parse.lineNumber));
}

PodcastFeed feedOf(std::string_view bytes, Parse& parse) {
    PodcastFeedBuilder& builder = parse.builder;
    if (builder.root() == PodcastFeedBuilder::Root::Other) {
        if (lowercase(builder.rootName()) == "html")
            throw ContentError::notAFeed(Fault::HtmlPage);
        throw ContentError::notAFeed(Fault::OtherDocument, nameInMessage(builder.rootName()));
    }
    if (parse.error == XML_ERROR_NONE)
        return builder.finish();
    if (parse.error == XML_ERROR_UNKNOWN_ENCODING)
        throw ContentError::feedUnreadable(parse.lineNumber, Fault::UnknownEncoding,
                                           nameInMessage(parse.unknownEncoding));
    if (builder.root() == PodcastFeedBuilder::Root::NotYet)
        refuseAsNoFeed(bytes, parse);
    if (parse.tooDeep)
        throw ContentError::feedUnreadable(parse.lineNumber, Fault::NestedTooDeep);
    // Entities past the bound are an attack, not damage: nothing of the feed is kept.
    if (parse.error == XML_ERROR_AMPLIFICATION_LIMIT_BREACH)
        throw ContentError::feedUnreadable(parse.lineNumber, Fault::EntitiesTooLarge, errorText(parse));
    if (builder.episodeCount() == 0)
        throw ContentError::feedUnreadable(parse.lineNumber, Fault::BrokenXml, errorText(parse));
    PodcastFeed feed = builder.finish();
    feed.damage = "line " + std::to_string(parse.lineNumber) + ": " + errorText(parse);
    return feed;
}

} // namespace

PodcastFeed readPodcastFeed(std::string_view bytes, const FeedOrigin& origin) {
    if (bytes.size() > kMaxPodcastFeedBytes)
        throw ContentError::feedTooLarge(bytes.size(), kMaxPodcastFeedBytes);
    const DocumentStart start = documentStart(bytes, origin.charset);
    std::string encoding = start.encoding;
    const auto attempt = [&] {
        return parse(start.bytes, encoding.empty() ? nullptr : encoding.c_str(), origin);
    };
    std::unique_ptr<Parse> outcome = attempt();
    // A web server's default charset is often not the one the feed was written in: when the
    // bytes do not read in it, the feed's own declaration gets its say.
    if (!start.marked && !encoding.empty() && brokeOnBytes(*outcome) && !outcome->declaredEncoding.empty() &&
        lowercase(outcome->declaredEncoding) != lowercase(encoding)) {
        encoding.clear();
        outcome = attempt();
    }
    std::optional<std::string> converted;
    if (outcome->error == XML_ERROR_UNKNOWN_ENCODING && isEncodingName(outcome->unknownEncoding)) {
        converted = charsetToUtf8(start.bytes, outcome->unknownEncoding);
    } else if (isWindows1252InDisguise(start, encoding, *outcome)) {
        converted = charsetToUtf8(start.bytes, "WINDOWS-1252");
    }
    if (converted)
        outcome = parse(*converted, "UTF-8", origin);
    return feedOf(converted ? std::string_view(*converted) : start.bytes, *outcome);
}

} // namespace kb
