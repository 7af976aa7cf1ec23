#pragma once

#include "audio/ClipRequest.h"

#include <stop_token>
#include <string>
#include <vector>

namespace kb {

// Encodes a clip held in memory into the bytes of its file, through GStreamer
// (appsrc ! audioconvert ! encoder ! muxer ! appsink), mono, at a rate and bitrate for speech:
// - MP3: 22.05 kHz, 64 kbit/s constant (8 kB a second; speech keeps up to 10 kHz), ID3v2.4
//   tags, and LAME's gapless header (Mp3GaplessInfo), so the clip plays exactly as long as cut;
// - Opus in Ogg: 24 kHz (Opus's super-wideband), 32 kbit/s, Vorbis comments; Ogg Opus
//   records its own delay and end.
// Samples are quantised to 16 bits without dither, so silence stays digital silence.
class ClipEncoder {
public:
    // Tags longer than this many characters are cut: a sentence's title needs no more.
    static constexpr int kMaxTagCharacters = 1000;

    // The rate the samples for format are to come at.
    static int rateHz(ClipFormat format);

    // The bytes of a file of format holding samples (mono, -1 to 1, at rateHz(format)), which
    // must not be empty. Returns "" soon after a stop is asked for. Throws kb::Error when
    // GStreamer cannot encode.
    static std::string encode(ClipFormat format, std::vector<float> samples, const ClipTags& tags,
                              std::stop_token stop);
};

} // namespace kb
