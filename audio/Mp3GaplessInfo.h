#pragma once

#include <cstdint>
#include <string>

namespace kb {

// LAME starts its output kEncoderDelaySamples late and pads the last frame, and GStreamer's
// encoder element writes nothing that says so: played as it is, a clip would start some 50 ms
// late and end up to another 50 ms after its last sample. insert() puts the header LAME itself
// writes for files ahead of the frames: an "Info" frame (the Xing layout) with LAME's
// extension, which records the delay and the end padding. Decoders that read it (GStreamer's
// mpegaudioparse since 1.20, FFmpeg and so mpv) give exactly the samples encoded; others
// decode it as one frame of silence.
class Mp3GaplessInfo {
public:
    // LAME's delay as its own header records it: decoders add their own 529.
    static constexpr int kEncoderDelaySamples = 576;

    // mp3: an optional ID3v2 tag, then the Layer III frames LAME made of sampleCount samples.
    // Returns it with the Info frame after the tag, or unchanged when its frames cannot be read
    // or already start with such a frame.
    static std::string insert(std::string mp3, std::uint64_t sampleCount);
};

} // namespace kb
