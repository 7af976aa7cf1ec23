#pragma once

#include "audio/AudioOrigin.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

#include <QString>

namespace kb {

// Decodes the stretches of an audio file that are asked for, in one pass, as mono samples at one
// rate: uridecodebin ! audioconvert ! audioresample ! appsink, as FileDecoder does, with the
// samples placed by their timestamps.
//
// Where the next stretch starts kSeekOverMs or more past the decoding (the start of the file
// among those places), the decoding jumps there with an accurate seek instead of decoding the
// gap. GStreamer 1.22 lands such seeks on the exact sample in WAV, FLAC, MP3 (with or without a
// Xing table, constant or variable bitrate), Ogg Vorbis and Ogg Opus; they land a little early,
// so the resampler has settled by the time the stretch starts.
//
// A stretch is handed out as soon as the decoding has passed its end, and the decoding waits
// while kMaxWaiting stretches wait to be taken: memory holds the stretches under way and those,
// never the file. The decoding ends once every stretch is out.
class RangeDecoder {
public:
    static constexpr std::int64_t kSeekOverMs = 10000;
    static constexpr std::int64_t kSeekEarlyMs = 100;
    static constexpr std::size_t kMaxWaiting = 4;

    // [startSample, endSample), with 0 ≤ startSample < endSample.
    struct Range {
        std::int64_t startSample = 0;
        std::int64_t endSample = 0;
    };
    // ranges[index], shorter where the audio ends within it, empty where it ends before it.
    struct Piece {
        std::size_t index = 0;
        std::vector<float> samples;
    };

    RangeDecoder(const QString& path, int rateHz, std::vector<Range> ranges,
                 AudioOrigin origin = AudioOrigin::Learner);
    ~RangeDecoder();
    RangeDecoder(const RangeDecoder&) = delete;
    RangeDecoder& operator=(const RangeDecoder&) = delete;

    // The next stretch the decoding has passed, in the order the decoding finishes them. Empty
    // once every stretch has been handed out, or soon after a stop is asked for. Throws
    // AudioError when the file cannot be decoded.
    std::optional<Piece> next(std::stop_token stop);

private:
    struct Shared;
    std::unique_ptr<Shared> m_shared;
};

} // namespace kb
