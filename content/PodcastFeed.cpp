#include "content/PodcastFeed.h"

#include "content/ContentError.h"
#include "content/FeedText.h"
#include "content/PodcastFeedBuilder.h"
#include "content/TextCodec.h"

#include <exception>
#include <memory>
#include <new>

// The library is built with DTD support, which brings the bounds on entity expansion; its header
// declares them only when told so.
#ifndef XML_DTD
#define XML_DTD
#endif
#include <expat.h>

namespace kb {

namespace {

// Entities may make a feed at most this many times longer than its bytes once they have added
// kEntityAllowanceBytes: real feeds declare none, a billion laughs is stopped early.
constexpr float kMaxEntityAmplification = 3.0F;
constexpr unsigned long long kEntityAllowanceBytes = 1024 * 1024;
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
    XML_Parser parser = nullptr;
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
        parse.builder.startElement(name, attributes);
        // An error page or another XML document: there is nothing more to read.
        if (parse.builder.root() == PodcastFeedBuilder::Root::Other)
            XML_StopParser(parse.parser, XML_FALSE);
    });
}

void XMLCALL onEnd(void* data, const XML_Char* name) {
    guarded(data, [&](Parse& parse) {
        parse.builder.endElement(name);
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
std::unique_ptr<Parse> parse(std::string_view bytes, const XML_Char* encoding) {
    auto parse = std::make_unique<Parse>();
    const std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(
        XML_ParserCreateNS(encoding, kXmlNamespaceSeparator), &XML_ParserFree);
    if (!parser)
        throw std::bad_alloc();
    parse->parser = parser.get();
    XML_SetUserData(parser.get(), parse.get());
    XML_SetElementHandler(parser.get(), onStart, onEnd);
    XML_SetCharacterDataHandler(parser.get(), onCharacters);
    XML_SetSkippedEntityHandler(parser.get(), onSkippedEntity);
    XML_SetXmlDeclHandler(parser.get(), onXmlDeclaration);
    XML_SetUnknownEncodingHandler(parser.get(), onUnknownEncoding, parse.get());
    // Nothing is ever loaded from outside: no external DTD, no external entities (no handler
    // is set for them, so they read as nothing). The foreign DTD makes expat treat the document
    // as having an external subset it did not read, so an undeclared HTML entity ("&nbsp;")
    // is skipped and reported instead of ending the feed.
    const bool bounded =
        XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER) != 0 &&
        XML_UseForeignDTD(parser.get(), XML_TRUE) == XML_ERROR_NONE &&
        XML_SetBillionLaughsAttackProtectionMaximumAmplification(parser.get(), kMaxEntityAmplification) &&
        XML_SetBillionLaughsAttackProtectionActivationThreshold(parser.get(), kEntityAllowanceBytes);
    if (!bounded)
        throw ContentError::feedUnreadable(0, "the XML reader cannot bound entity expansion");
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

// A feed that says (or, by saying nothing, means) UTF-8 but holds other bytes was nearly always
// written in windows-1252.
bool isWindows1252InDisguise(std::string_view bytes, const Parse& parse) {
    const std::string declared = lowercase(parse.declaredEncoding);
    return parse.error != XML_ERROR_NONE && parse.error != XML_ERROR_ABORTED &&
           parse.error != XML_ERROR_AMPLIFICATION_LIMIT_BREACH && (declared.empty() || declared == "utf-8") &&
           !bytes.starts_with(kUtf16LeMark) && !bytes.starts_with(kUtf16BeMark) &&
           bytes.find('\0') == std::string_view::npos && !isValidUtf8(bytes);
}

std::string errorText(const Parse& parse) {
    const XML_LChar* text = XML_ErrorString(parse.error);
    return text != nullptr ? text : "XML error " + std::to_string(parse.error);
}

// What bytes that did not even start an XML element are.
std::string whatItIs(std::string_view bytes, const Parse& parse) {
    if (bytes.starts_with(kUtf8Mark))
        bytes.remove_prefix(kUtf8Mark.size());
    const std::string start =
        lowercase(trimmedFeedText(bytes).substr(0, std::string_view("<!doctype html").size()));
    if (start.starts_with("<!doctype html") || start.starts_with("<html"))
        return "an HTML page";
    if (start.empty())
        return "an empty document";
    return "no XML (" + errorText(parse) + " at line " + std::to_string(parse.lineNumber) + ")";
}

PodcastFeed feedOf(std::string_view bytes, Parse& parse) {
    PodcastFeedBuilder& builder = parse.builder;
    if (builder.root() == PodcastFeedBuilder::Root::Other) {
        if (lowercase(builder.rootName()) == "html")
            throw ContentError::notAFeed("an HTML page");
        throw ContentError::notAFeed("an XML document of <" +
                                     std::string(utf8Prefix(builder.rootName(), kMaxNameInMessageBytes)) +
                                     ">");
    }
    if (parse.error == XML_ERROR_NONE)
        return builder.finish();
    if (parse.error == XML_ERROR_UNKNOWN_ENCODING)
        throw ContentError::feedUnreadable(
            parse.lineNumber, "unknown character encoding \"" +
                                  std::string(utf8Prefix(parse.unknownEncoding, kMaxNameInMessageBytes)) +
                                  "\"");
    if (builder.root() == PodcastFeedBuilder::Root::NotYet)
        throw ContentError::notAFeed(whatItIs(bytes, parse));
    if (parse.tooDeep)
        throw ContentError::feedUnreadable(parse.lineNumber, "elements nested more than " +
                                                                 std::to_string(kMaxElementDepth) + " deep");
    // Entities past the bound are an attack, not damage: nothing of the feed is kept.
    if (parse.error == XML_ERROR_AMPLIFICATION_LIMIT_BREACH || builder.episodeCount() == 0)
        throw ContentError::feedUnreadable(parse.lineNumber, errorText(parse));
    PodcastFeed feed = builder.finish();
    feed.damage = "line " + std::to_string(parse.lineNumber) + ": " + errorText(parse);
    return feed;
}

} // namespace

PodcastFeed readPodcastFeed(std::string_view bytes) {
    if (bytes.size() > kMaxPodcastFeedBytes)
        throw ContentError::feedTooLarge(bytes.size(), kMaxPodcastFeedBytes);
    std::unique_ptr<Parse> outcome = parse(bytes, nullptr);
    std::optional<std::string> converted;
    if (outcome->error == XML_ERROR_UNKNOWN_ENCODING && isEncodingName(outcome->unknownEncoding)) {
        converted = charsetToUtf8(bytes, outcome->unknownEncoding);
    } else if (isWindows1252InDisguise(bytes, *outcome)) {
        converted = charsetToUtf8(bytes, "WINDOWS-1252");
    }
    if (converted)
        outcome = parse(*converted, "UTF-8");
    return feedOf(converted ? std::string_view(*converted) : bytes, *outcome);
}

} // namespace kb
