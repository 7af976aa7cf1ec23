#pragma once

#include <atomic>

typedef struct _GstElement GstElement;

namespace kb {

// Where an audio file came from decides which decoders may touch it.
enum class AudioOrigin {
    // The learner's own file: whatever GStreamer on this machine can play.
    Learner,
    // Sent by the content server: only the formats the program lists (mp3, wav, ogg with vorbis
    // or opus, flac, m4a/aac), so a server cannot reach any other decoder installed here.
    Server,
};

// Lets a uridecodebin plug only the parsers, demuxers and decoders that origin allows, read
// at every choice (playbin reuses its uridecodebin for the next file); origin must outlive the
// element. Call before it starts; for playbin, on each uridecodebin it makes (isUriDecodeBin).
void limitDecoders(GstElement* uriDecodeBin, const std::atomic<AudioOrigin>& origin);
bool isUriDecodeBin(GstElement* element);

} // namespace kb
