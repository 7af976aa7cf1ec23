// Any bytes read as each transcript format: what comes out is sentences a learner can practise.
#include "FuzzChecks.h"
#include "common/Error.h"
#include "content/Transcript.h"

#include <cstdint>
#include <string>

using namespace kb;
using kb::fuzz::expect;

namespace {

// Every input is read in all five formats, one after another.
constexpr TranscriptFormat kFormats[] = {TranscriptFormat::WebVtt, TranscriptFormat::Srt,
                                         TranscriptFormat::Lrc, TranscriptFormat::Sbv, TranscriptFormat::Ass};

// A byte outside 80..BF is ASCII or a lead byte. In "é" (C3 A9), offset 1 points at A9 and fails.
bool startsACharacter(const std::string& text, std::size_t offset) {
    return (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80;
}

void checkWords(const Cue& cue) {
    for (std::size_t i = 0; i < cue.words.size(); ++i) {
        const WordTime& word = cue.words[i];
        // A word's start must lie in [startMs, endMs) of its cue.
        expect(word.startMs >= cue.startMs && word.startMs < cue.endMs,
               "word times lie inside their sentence", cue.text);
        expect(word.textOffset < cue.text.size() && startsACharacter(cue.text, word.textOffset),
               "a word starts on a character of the text", cue.text);
        if (i > 0) {
            // Text offsets must rise strictly. Start times may repeat but never go back.
            expect(word.startMs >= cue.words[i - 1].startMs && word.textOffset > cue.words[i - 1].textOffset,
                   "words come in order", cue.text);
        }
    }
}

void checkSentences(const Transcript& transcript) {
    expect(!transcript.cues.empty(), "a transcript that is not refused has a sentence");
    for (std::size_t i = 0; i < transcript.cues.size(); ++i) {
        const Cue& cue = transcript.cues[i];
        expect(cue.startMs >= 0 && cue.endMs > cue.startMs, "each sentence ends after it starts", cue.text);
        if (i > 0)
            expect(transcript.cues[i - 1].endMs <= cue.startMs, "sentences are in order and do not overlap",
                   cue.text);
        expect(!cue.text.empty() || !cue.secondLine.empty(), "each sentence has text");
        // The checks apply to both lines of a cue.
        for (const std::string* text : {&cue.text, &cue.secondLine}) {
            expect(kb::fuzz::wellFormedUtf8(*text), "sentence text is UTF-8", *text);
            // The length of 2 keeps the NUL in the search set.
            expect(text->find_first_of(std::string_view("\r\0", 2)) == std::string::npos,
                   "sentence text holds no CR and no zero", *text);
            // Newlines may only separate non-empty lines: none may come first or last, and no two
            // may follow each other.
            expect(!text->starts_with('\n') && !text->ends_with('\n') &&
                       text->find("\n\n") == std::string::npos,
                   "sentence text has no empty line", *text);
        }
        checkWords(cue);
    }
    for (const SkippedPart& part : transcript.skipped)
        expect(part.lineNumber >= 1 && !part.why.empty(), "a skipped part names its line and why");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (const TranscriptFormat format : kFormats) {
        try {
            checkSentences(readTranscript(bytes, format));
        } catch (const Error& e) {
            expect(*e.what() != '\0', "a refusal says why");
        }
    }
    return 0;
}
