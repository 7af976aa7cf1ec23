#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kb {

// One timed line of a transcript.
struct Cue {
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;
    std::string text; // the cue's lines joined by "\n", tags like <v Lily> removed
};

// Reads a WebVTT transcript (UTF-8, with or without a byte-order mark, LF or CR LF line ends,
// cue identifiers, cue settings after the times, hours left out when zero, NOTE/STYLE/REGION
// blocks). The cues come in file order. A file the program cannot use as sentences is an
// Error saying why: no "WEBVTT" header, a time that cannot be read, a cue that ends before it
// starts, cues out of order or overlapping, or no cue at all.
std::vector<Cue> readWebVtt(std::string_view text);

} // namespace kb
