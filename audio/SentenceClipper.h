#pragma once

#include "audio/AudioOrigin.h"
#include "audio/ClipOutcome.h"
#include "audio/ClipRequest.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <vector>

#include <QString>

namespace kb {

// Cuts sentences out of one audio file as clip files, for cards and for the learner's own use:
// all of a file's clips in one decoding pass (RangeDecoder), each brought to one loudness
// (LoudnessLeveller), encoded from memory (ClipEncoder) and written through a temporary file
// beside its place (AtomicFileWriter), so a clip file is whole or absent. Blocks the caller's
// thread, so call it from a worker; GStreamer's own threads decode and encode meanwhile, a few
// clips at a time.
class SentenceClipper {
public:
    // A clip is a sentence and its padding: a longer request is a mistake, refused rather than
    // cut short, and the cap bounds the memory a clip takes (60 s are 5.8 MB of samples).
    static constexpr std::int64_t kMaxClipMs = 60000;

    // done of total requests are settled (written or refused); called on the caller's thread.
    using Progress = std::function<void(std::size_t done, std::size_t total)>;

    explicit SentenceClipper(ClipFormat format, AudioOrigin origin = AudioOrigin::Learner);

    // Writes a clip for every request that can have one and returns one outcome per request, in
    // their order. A start before 0 is moved to 0 and an end past the audio's end to that end;
    // an empty or over-long request, or one that starts past the end, is refused. Clips are
    // written in the order the decoding passes them, not the list's. Soon after a stop is asked
    // for it returns, with the clips not yet written NotReached, none of them half-written.
    // Throws AudioError when source cannot be decoded, and the ContentError of the first clip
    // that cannot be written: the rest are not tried, since they mostly go to the same folder.
    std::vector<ClipOutcome> cut(const QString& source, const std::vector<ClipRequest>& requests,
                                 std::stop_token stop, const Progress& progress = {}) const;

private:
    ClipFormat m_format;
    AudioOrigin m_origin;
};

} // namespace kb
