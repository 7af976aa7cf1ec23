#pragma once

#include "common/Error.h"

#include <string>

typedef struct _GError GError;
typedef struct _GstMessage GstMessage;

namespace kb {

// A failure of playback, decoding, clips or speech, as what happened and the names it needs:
// the window words it in the learner's language. what() is the line for the log, with
// GStreamer's or the recogniser's own words.
class AudioError : public Error {
public:
    enum class Kind {
        // This build has no speech recogniser.
        SpeechNotBuilt,
        // The English model's folder (path) is not there, or one of its files (path) is missing.
        SpeechModelMissing,
        SpeechModelIncomplete,
        // The recogniser cannot load the model in path, or refuses its settings.
        SpeechModelUnloadable,
        // The recogniser's own files (path: the file or folder) cannot be made or written.
        SpeechScratchFailed,
        // The pronouncing dictionary (path) cannot be read.
        DictionaryUnreadable,
        // None of the text's words is in the pronouncing dictionary.
        NoKnownWords,
        // A pipeline could not be built for want of a GStreamer element (detail: its name).
        ElementMissing,
        // The audio file (path) cannot be read: gone, or not readable.
        FileUnreadable,
        // The file (path) is in no format the program decodes, or none it takes from there.
        UnsupportedFormat,
        // The file (path) is damaged: its data cannot be decoded.
        Damaged,
        // The file (path) holds no audio stream.
        NoAudioStream,
        // GStreamer failed otherwise (path: the file, if any; detail in the log text).
        PipelineFailed,
        // The player could not get the file (path: its name) ready to play.
        FileNotOpened,
        // Play was asked for with no file open.
        NothingOpen,
        // A clip without samples.
        EmptyClip,
        // The loudness of a clip could not be measured.
        LoudnessNotMeasured,
        // A playback rate (value) outside the player's range, or a channel level (value)
        // outside 0 to 255.
        RateOutOfRange,
        LevelOutOfRange,
        // A recording longer than a speech job takes (detail: the limit in hours).
        RecordingTooLong,
        // A text far longer than the speech the recording holds: not aligned.
        TextFarLongerThanSpeech,
    };

    AudioError(Kind kind, const std::string& logText, std::string path = {}, std::string detail = {})
        : Error(logText)
        , m_kind(kind)
        , m_path(std::move(path))
        , m_detail(std::move(detail)) {}

    // What a GStreamer error message (from a pipeline working on path) comes to, by its domain
    // and code; its own text and debug detail go to the log text.
    static AudioError fromGStreamer(GstMessage* message, const std::string& path);

    // A pipeline (description) GStreamer could not build; error may be null. An element it does
    // not have is ElementMissing, with the element's name as detail.
    static AudioError notBuilt(const GError* error, const std::string& description);

    static AudioError outOfRange(Kind kind, double value, const std::string& logText) {
        AudioError e(kind, logText);
        e.m_value = value;
        return e;
    }

    Kind kind() const { return m_kind; }
    const std::string& path() const { return m_path; }
    const std::string& detail() const { return m_detail; }
    double value() const { return m_value; }

private:
    Kind m_kind;
    std::string m_path;
    std::string m_detail;
    double m_value = 0;
};

} // namespace kb
