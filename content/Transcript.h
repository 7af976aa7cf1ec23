#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kb {

// One word's start inside a sentence, from a transcript's inline word times.
struct WordTime {
    std::int64_t startMs = 0;
    std::size_t textOffset = 0; // in bytes, into the sentence's text
};

// One sentence of a transcript, as the learner practises it.
struct Cue {
    // The end of a sentence that runs to the end of the audio (an LRC file's last line).
    static constexpr std::int64_t kUntilTheEnd = std::numeric_limits<std::int64_t>::max();

    std::int64_t startMs = 0;
    std::int64_t endMs = 0;
    std::string text;       // the first language, lines joined by "\n", markup removed
    std::string secondLine; // a translation shown under it, never compared in dictation; or ""
    std::vector<WordTime> words;
};

// Why a part of a transcript file was left out.
enum class SkipReason {
    UnreadableTime,
    TextWithoutTime,
    EndsBeforeItStarts,
    EndsWhereItStarts,
    UnreadableOffset, // an LRC file's [offset:]
    TooManyTimes,     // an LRC line repeated at more times than can be kept
    TooFewFields,     // an ASS event with fewer fields than its Format line names
};

// A part of the file that could not be read and was left out.
struct SkippedPart {
    std::size_t lineNumber = 0; // 1-based, in the decoded text
    SkipReason reason = SkipReason::UnreadableTime;
    std::string why; // reason in English, for the log
};

struct Transcript {
    std::vector<Cue> cues; // in order of their starts, none overlapping the next
    std::vector<SkippedPart> skipped;
    // The file had roll-up captions: its times follow the lines on screen, not the speech.
    bool rolledUp = false;
};

enum class TranscriptFormat { WebVtt, Srt, Lrc, Sbv, Ass };

// The file name extensions looked for beside an audio file, in the order they are tried.
inline constexpr std::string_view kTranscriptExtensions[] = {"vtt", "srt", "lrc", "sbv", "ass", "ssa"};

// The format a transcript file's extension names (case does not matter), or none.
std::optional<TranscriptFormat> transcriptFormatFor(std::string_view fileName);

// Decodes bytes (UTF-8 with or without its byte-order mark, UTF-16 LE or BE by their mark,
// otherwise GB18030 when the bytes are not UTF-8) and reads them in format. Parts that cannot
// be read are skipped and listed; what can be read is kept. Throws ContentError (the
// transcript kinds) only when nothing of the file can be used.
Transcript readTranscript(std::string_view bytes, TranscriptFormat format);

} // namespace kb
