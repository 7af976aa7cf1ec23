#pragma once

#include <cstdint>

namespace kb {

// What became of one ClipRequest.
struct ClipOutcome {
    enum class Status {
        Written,    // the file is in place
        EmptyRange, // endMs ≤ startMs (after a start before 0 is moved to 0)
        TooLong,    // longer than SentenceClipper::kMaxClipMs
        PastEnd,    // starts at or after the end of the audio
        NotReached, // a stop came before it was written
    };

    Status status = Status::NotReached;
    // The part of the source written: the request's, clipped to the audio.
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;
    double loudnessLufs = 0; // as measured before the gain; -inf when it could not be gated
    double gainDb = 0;       // the gain applied
};

} // namespace kb
