#pragma once

#include "common/Error.h"
#include "content/Transcript.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace kb {

// A failure the learner is told about, as what happened and the names and numbers it needs:
// the window words it in the learner's language. what() is the line for the log.
class ContentError : public Error {
public:
    enum class Kind {
        // A file could not be made, written or opened (path, systemError).
        CannotCreateFile,
        CannotWriteFile,
        CannotOpenFile,
        // A file could not be made because a step on its way (step) is a symbolic link, or no
        // folder, or because it is not inside the folder it was meant for (step).
        StepIsSymbolicLink,
        StepIsNotAFolder,
        NotInsideFolder,
        // The server resumed a download elsewhere than at expectedBytes.
        ResumedElsewhere,
        // The download ended with receivedBytes of expectedBytes.
        DownloadIncomplete,
        // A course folder (path) has no regular file at step that can be reached without a
        // link, or it is larger than expectedBytes.
        NotInCourse,
        CourseFileTooLarge,
        // A podcast feed of receivedBytes, more than the expectedBytes that are read.
        FeedTooLarge,
        // The bytes are no RSS or Atom feed (feedFault: what they are instead).
        NotAFeed,
        // The feed's XML is broken or refused before an episode could be read (feedFault: why,
        // lineNumber: where).
        FeedUnreadable,
        // A subscription list (OPML) cannot be read (feedFault: why, lineNumber: where).
        SubscriptionListUnreadable,
        // A sentence card's clip (path) cannot be read (systemError); detail: the sentence.
        CardClipUnreadable,
        // A media name meant for Anki (detail) is not a plain file name.
        BadMediaName,
        // A deck name (detail) with an empty part or a control character.
        BadDeckName,
        // The card package could not be put together (detail: what SQLite or libzip said).
        PackageFailed,
        // Nothing listens at AnkiConnect's address (detail): Anki is not running, or runs
        // without the add-on.
        AnkiNotListening,
        // The connection to AnkiConnect's address failed otherwise (detail: how).
        AnkiUnreachable,
        // What answered there is not AnkiConnect (detail: what was wrong with the answer).
        NotAnkiConnect,
        // Anki refused the request (detail: its own words).
        AnkiRefused,
        // Anki already holds this note (detail: the sentence).
        AnkiDuplicateNote,

        // AnkiConnect's own refusals, known by their words.
        // Anki has no deck (detail) of that name.
        AnkiDeckMissing,
        // Anki has no note type (detail) of that name.
        AnkiNoteTypeMissing,
        // The note's first field would be empty (detail: the sentence).
        AnkiEmptyNote,
        // The note would make no card with a question (detail: the sentence).
        AnkiEmptyCards,
        // AnkiConnect asks for an API key, and none or another one was sent.
        AnkiKeyRefused,
        // Anki runs with no profile open.
        AnkiCollectionClosed,
        // This AnkiConnect does not know the action (detail).
        AnkiActionUnsupported,

        // New with the transcript readers' refusals.
        // The transcript file is empty.
        TranscriptEmpty,
        // A WebVTT file whose first line is not "WEBVTT".
        NotWebVtt,
        // No cue with a time, or none with text, is left of the transcript; lineNumber and
        // skipReason: the first part left out, lineNumber 0 when none was.
        TranscriptWithoutTimes,
        TranscriptWithoutText,
    };

    // What bytes that are no feed are instead (NotAFeed), or why a feed cannot be read
    // (FeedUnreadable).
    enum class FeedFault {
        HtmlPage,         // a web page
        EmptyDocument,    // nothing but blanks
        NotXml,           // no XML at all
        OtherDocument,    // XML of another kind; detail: its root element's name
        BrokenXml,        // XML that is not well-formed; detail: the XML reader's words
        UnknownEncoding,  // detail: the encoding's name
        NestedTooDeep,    // more nested elements than are read
        EntitiesTooLarge, // entities that expand far past the feed's own size
        NoXmlReader,      // the XML reader here cannot bound entities
        TooLarge,         // larger than any real one
    };

    static ContentError fileError(Kind kind, const std::filesystem::path& path, int systemError);
    static ContentError stepError(Kind kind, const std::filesystem::path& path,
                                  const std::filesystem::path& step);
    static ContentError resumedElsewhere(std::uint64_t expectedBytes);
    static ContentError downloadIncomplete(std::uint64_t receivedBytes, std::uint64_t expectedBytes);
    static ContentError courseFileError(Kind kind, const std::filesystem::path& folder,
                                        std::string_view relative, std::uint64_t maxBytes = 0);
    static ContentError feedTooLarge(std::uint64_t receivedBytes, std::uint64_t maxBytes);
    static ContentError notAFeed(FeedFault fault, const std::string& detail = {});
    static ContentError feedUnreadable(std::uint64_t lineNumber, FeedFault fault,
                                       const std::string& detail = {});
    static ContentError subscriptionListUnreadable(std::uint64_t lineNumber, FeedFault fault,
                                                   const std::string& detail = {});
    static ContentError cardClipUnreadable(const std::filesystem::path& clip, int systemError,
                                           const std::string& sentence);
    // The transcript kinds; firstSkipped: the first part left out, or null.
    static ContentError transcriptRefused(Kind kind, const SkippedPart* firstSkipped = nullptr);
    // The kinds that carry only a detail: BadMediaName, BadDeckName, PackageFailed and the Anki
    // ones.
    static ContentError withDetail(Kind kind, const std::string& detail);

    Kind kind() const { return m_kind; }
    const std::string& path() const { return m_path; }
    const std::string& step() const { return m_step; }
    int systemError() const { return m_systemError; }
    std::uint64_t receivedBytes() const { return m_receivedBytes; }
    std::uint64_t expectedBytes() const { return m_expectedBytes; }
    const std::string& detail() const { return m_detail; }
    std::uint64_t lineNumber() const { return m_lineNumber; }
    FeedFault feedFault() const { return m_feedFault; }
    SkipReason skipReason() const { return m_skipReason; }

private:
    ContentError(Kind kind, const std::string& logText)
        : Error(logText)
        , m_kind(kind) {}

    Kind m_kind;
    std::string m_path;
    std::string m_step;
    int m_systemError = 0;
    std::uint64_t m_receivedBytes = 0;
    std::uint64_t m_expectedBytes = 0;
    std::string m_detail;
    std::uint64_t m_lineNumber = 0;
    FeedFault m_feedFault = FeedFault::NotXml;
    SkipReason m_skipReason = SkipReason::UnreadableTime;
};

} // namespace kb
