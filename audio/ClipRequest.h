#pragma once

#include <cstdint>

#include <QString>

namespace kb {

enum class ClipFormat {
    Mp3,  // for cards: every card program and phone plays it
    Opus, // in Ogg: smaller, for the learner's own files
};

// What a clip file says about itself. All of it is plain text from outside (transcripts,
// catalogues, feeds): it is written as text and never read as anything else.
struct ClipTags {
    QString title;       // the sentence
    QString album;       // the article
    QString artist;      // the course, written as artist and as album artist
    int trackNumber = 0; // the sentence's number; 0: none
};

// One clip to cut: [startMs, endMs) of the source, padding included, written to output.
struct ClipRequest {
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;
    QString output;
    ClipTags tags;
};

} // namespace kb
