/*
 * Builds each ContentError through a named factory that words the log line passed to the private
 * constructor and then fills only the fields its kind reports. The window reads those fields to
 * word the error itself, so each factory stores the raw values (path, byte counts, line number,
 * detail) beside the text. fileVerb and feedFaultText hold wording shared by several factories, so
 * the same feed fault reads alike whether the feed, its XML or a subscription list failed.
 */
#include "content/ContentError.h"

#include <cstring>

namespace kb {

namespace {

// CannotWriteFile reads "write" and CannotOpenFile reads "open". Any other kind, CannotCreateFile
// included, reads "create".
std::string fileVerb(ContentError::Kind kind) {
    switch (kind) {
    case ContentError::Kind::CannotWriteFile:
        return "write";
    case ContentError::Kind::CannotOpenFile:
        return "open";
    default:
        return "create";
    }
}

// The log's words for a feed fault.
std::string feedFaultText(ContentError::FeedFault fault, const std::string& detail) {
    using Fault = ContentError::FeedFault;
    // Each named fault has its own words. Only BrokenXml gives the XML reader's detail unchanged,
    // and a value outside the named faults falls through to the detail alone.
    switch (fault) {
    case Fault::HtmlPage:
        return "an HTML page";
    case Fault::EmptyDocument:
        return "an empty document";
    case Fault::NotXml:
        return "no XML (" + detail + ")";
    case Fault::OtherDocument:
        return "an XML document of <" + detail + ">";
    case Fault::BrokenXml:
        return detail;
    case Fault::UnknownEncoding:
        return "unknown character encoding \"" + detail + "\"";
    case Fault::NestedTooDeep:
        return "elements nested too deep";
    case Fault::EntitiesTooLarge:
        return "entities expand too far (" + detail + ")";
    case Fault::NoXmlReader:
        return "the XML reader cannot bound entity expansion";
    case Fault::TooLarge:
        return "too large";
    }
    return detail;
}

} // namespace

// The log line ends with std::strerror's words for systemError. The number itself is kept so the
// window can word the failure in the learner's language.
ContentError ContentError::fileError(Kind kind, const std::filesystem::path& path, int systemError) {
    ContentError e(kind, "Cannot " + fileVerb(kind) + " file \"" + path.string() + "\". " +
                             std::strerror(systemError));
    e.m_path = path.string();
    e.m_systemError = systemError;
    return e;
}

ContentError ContentError::stepError(Kind kind, const std::filesystem::path& path,
                                     const std::filesystem::path& step) {
    // NotInsideFolder and StepIsSymbolicLink have their own reasons; any other kind reads as "is
    // not a folder". The log line always says "create", since these steps are checked on the way
    // to making a file.
    const std::string why = kind == Kind::NotInsideFolder ? "It is not inside \"" + step.string() + "\"."
                            : kind == Kind::StepIsSymbolicLink
                                ? "\"" + step.string() + "\" is a symbolic link."
                                : "\"" + step.string() + "\" is not a folder.";
    ContentError e(kind, "Cannot create file \"" + path.string() + "\". " + why);
    e.m_path = path.string();
    e.m_step = step.string();
    return e;
}

ContentError ContentError::resumedElsewhere(std::uint64_t expectedBytes) {
    ContentError e(Kind::ResumedElsewhere,
                   "download resumed elsewhere than at byte " + std::to_string(expectedBytes) + "; not kept");
    e.m_expectedBytes = expectedBytes;
    return e;
}

ContentError ContentError::downloadIncomplete(std::uint64_t receivedBytes, std::uint64_t expectedBytes) {
    ContentError e(Kind::DownloadIncomplete, "download incomplete: " + std::to_string(receivedBytes) +
                                                 " of " + std::to_string(expectedBytes) + " bytes");
    e.m_receivedBytes = receivedBytes;
    e.m_expectedBytes = expectedBytes;
    return e;
}

// Any kind other than CourseFileTooLarge reads as a missing regular file. The folder goes to
// m_path, the relative name to m_step and the limit to m_expectedBytes, which stays 0 for
// NotInCourse by the default argument.
ContentError ContentError::courseFileError(Kind kind, const std::filesystem::path& folder,
                                           std::string_view relative, std::uint64_t maxBytes) {
    const std::string where =
        "\"" + std::string(relative) + "\" in the course folder \"" + folder.string() + "\"";
    ContentError e(kind, kind == Kind::CourseFileTooLarge
                             ? where + " is larger than " + std::to_string(maxBytes) + " bytes"
                             : "no regular file " + where + " (links are not followed)");
    e.m_path = folder.string();
    e.m_step = std::string(relative);
    e.m_expectedBytes = maxBytes;
    return e;
}

// For example, 6000000 received with a limit of 5000000 logs "podcast feed too large: 6000000
// bytes, at most 5000000 are read". The limit is stored in m_expectedBytes, as for the other size
// limits.
ContentError ContentError::feedTooLarge(std::uint64_t receivedBytes, std::uint64_t maxBytes) {
    ContentError e(Kind::FeedTooLarge, "podcast feed too large: " + std::to_string(receivedBytes) +
                                           " bytes, at most " + std::to_string(maxBytes) + " are read");
    e.m_receivedBytes = receivedBytes;
    e.m_expectedBytes = maxBytes;
    return e;
}

ContentError ContentError::notAFeed(FeedFault fault, const std::string& detail) {
    ContentError e(Kind::NotAFeed, "not a podcast feed (RSS or Atom): " + feedFaultText(fault, detail));
    e.m_feedFault = fault;
    e.m_detail = detail;
    return e;
}

// The line number appears both in the log text and in m_lineNumber, with the fault and its detail
// beside it for the window.
ContentError ContentError::feedUnreadable(std::uint64_t lineNumber, FeedFault fault,
                                          const std::string& detail) {
    ContentError e(Kind::FeedUnreadable, "podcast feed unreadable at line " + std::to_string(lineNumber) +
                                             ": " + feedFaultText(fault, detail));
    e.m_feedFault = fault;
    e.m_detail = detail;
    e.m_lineNumber = lineNumber;
    return e;
}

ContentError ContentError::subscriptionListUnreadable(std::uint64_t lineNumber, FeedFault fault,
                                                      const std::string& detail) {
    ContentError e(Kind::SubscriptionListUnreadable, "subscription list (OPML) unreadable at line " +
                                                         std::to_string(lineNumber) + ": " +
                                                         feedFaultText(fault, detail));
    e.m_feedFault = fault;
    e.m_detail = detail;
    e.m_lineNumber = lineNumber;
    return e;
}

// The sentence is kept in m_detail, so the learner can be told which card's clip failed.
ContentError ContentError::cardClipUnreadable(const std::filesystem::path& clip, int systemError,
                                              const std::string& sentence) {
    ContentError e(Kind::CardClipUnreadable, "cannot read the clip \"" + clip.string() +
                                                 "\" of the sentence \"" + sentence +
                                                 "\": " + std::strerror(systemError));
    e.m_path = clip.string();
    e.m_systemError = systemError;
    e.m_detail = sentence;
    return e;
}

ContentError ContentError::transcriptRefused(Kind kind, const SkippedPart* firstSkipped) {
    std::string logText = kind == Kind::TranscriptEmpty ? "the transcript file is empty"
                          : kind == Kind::NotWebVtt     ? "no WebVTT header: the first line is not \"WEBVTT\""
                          : kind == Kind::TranscriptWithoutText ? "every cue is empty or too short"
                                                                : "no cue with a time";
    if (firstSkipped)
        logText += " (line " + std::to_string(firstSkipped->lineNumber) + ": " + firstSkipped->why + ")";
    ContentError e(kind, logText);
    if (firstSkipped) {
        e.m_lineNumber = firstSkipped->lineNumber;
        e.m_skipReason = firstSkipped->reason;
    }
    return e;
}

// Kinds not listed below log the detail unchanged. AnkiKeyRefused and AnkiCollectionClosed log
// fixed words but still keep the detail in m_detail, like every other kind here.
ContentError ContentError::withDetail(Kind kind, const std::string& detail) {
    std::string logText;
    switch (kind) {
    case Kind::BadMediaName:
        logText = "not a plain media file name: \"" + detail + "\"";
        break;
    case Kind::BadDeckName:
        logText = "not a deck name: \"" + detail + "\"";
        break;
    case Kind::PackageFailed:
        logText = "cannot put the card package together: " + detail;
        break;
    case Kind::AnkiNotListening:
        // The detail here is the address that was tried, so the log names where Anki was expected
        // to listen.
        logText = "nothing listens at " + detail + " (Anki with AnkiConnect is not running)";
        break;
    case Kind::AnkiUnreachable:
        logText = "AnkiConnect cannot be reached: " + detail;
        break;
    case Kind::NotAnkiConnect:
        logText = "the answer is not AnkiConnect's: " + detail;
        break;
    case Kind::AnkiRefused:
        logText = "Anki refused: " + detail;
        break;
    case Kind::AnkiDuplicateNote:
        logText = "Anki already has the note \"" + detail + "\"";
        break;
    case Kind::AnkiDeckMissing:
        logText = "Anki has no deck \"" + detail + "\"";
        break;
    case Kind::AnkiNoteTypeMissing:
        logText = "Anki has no note type \"" + detail + "\"";
        break;
    case Kind::AnkiEmptyNote:
        logText = "Anki refused the note \"" + detail + "\": its first field is empty";
        break;
    case Kind::AnkiEmptyCards:
        logText = "Anki refused the note \"" + detail + "\": no card of it has a question";
        break;
    case Kind::AnkiKeyRefused:
        logText = "AnkiConnect wants another API key";
        break;
    case Kind::AnkiCollectionClosed:
        logText = "Anki has no profile open";
        break;
    case Kind::AnkiActionUnsupported:
        logText = "AnkiConnect does not know the action \"" + detail + "\"";
        break;
    default:
        logText = detail;
        break;
    }
    ContentError e(kind, logText);
    e.m_detail = detail;
    return e;
}

} // namespace kb
