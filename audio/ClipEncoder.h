#pragma once

#include "audio/ClipRequest.h"

#include <memory>
#include <stop_token>
#include <string>
#include <vector>

namespace kb {

// Encodes a clip held in memory into the bytes of its file, through GStreamer
// (appsrc ! audioconvert ! encoder ! muxer ! appsink), mono, at a rate and bitrate for speech:
// - MP3: 22.05 kHz, 64 kbit/s constant (8 kB a second; speech keeps up to 10 kHz), ID3v2.4
//   tags, and LAME's gapless header (Mp3GaplessInfo), so the clip plays exactly as long as cut;
// - Opus in Ogg: 24 kHz (Opus's super-wideband), 32 kbit/s, Vorbis comments; Ogg Opus
//   records its own delay and end. Encoded at complexity 5 of 10, a third of the time of 10 for
//   about the same speech: 500 clips would otherwise take 20 s.
// Samples are quantised to 16 bits without dither, so silence stays digital silence.
class ClipEncoder {
public:
    // Tags longer than this many characters are cut: a sentence's title needs no more.
    static constexpr int kMaxTagCharacters = 1000;

    // The rate the samples for format are to come at.
    static int rateHz(ClipFormat format);

    // Starts encoding samples (mono, -1 to 1, at rateHz(format); not empty) with tags into a file
    // of format, on GStreamer's own threads: the caller can go on to the next clip meanwhile.
    // Throws AudioError when GStreamer cannot encode.
    ClipEncoder(ClipFormat format, std::vector<float> samples, const ClipTags& tags);
    ~ClipEncoder();
    ClipEncoder(const ClipEncoder&) = delete;
    ClipEncoder& operator=(const ClipEncoder&) = delete;

    // Waits for the encoding to end and returns the file's bytes; "" soon after a stop is asked
    // for. Throws AudioError when GStreamer fails.
    std::string finish(std::stop_token stop);

private:
    struct Pipeline;
    std::unique_ptr<Pipeline> m_pipeline;
};

} // namespace kb
