#pragma once

#include <vector>

namespace kb {

// Brings clips of speech to one loudness with one gain each, measured as EBU R 128 measures it
// (integrated loudness: K-weighted and gated).
//
// The target is -20 LUFS. Clips are heard on phones and laptop speakers, where broadcast's -23
// is too quiet next to other cards' audio; but the gain is held back wherever it would lift the
// true peak above -1 dBTP, the margin lossy encoders need to stay clear of clipping, and plain
// readings (learners' books, our own recordings) have peaks 15 to 20 dB above their loudness:
// at -16 a quarter of such clips would stop short of the target by up to 5 dB, at -20 hardly any
// falls 1 dB short, so clips sound alike, which is the point.
//
// The true peak (4× oversampled, as libebur128 finds it) costs five times the loudness, so it is
// only looked for when the sample peak after the gain comes within kMaxOvershootDb of the
// ceiling: between samples, speech at these rates rises no further above them than that.
//
// A clip that cannot be gated (shorter than one 400 ms block, or silence) or that is quieter
// than kQuietestLevelledLufs (room tone, hiss) is left as it is: lifting it would make noise.
class LoudnessLeveller {
public:
    static constexpr double kTargetLufs = -20.0;
    static constexpr double kPeakCeilingDbtp = -1.0;
    static constexpr double kMaxOvershootDb = 3.0;
    static constexpr double kQuietestLevelledLufs = -50.0;

    struct Level {
        double loudnessLufs = 0; // -inf when it could not be gated
        double peakDbfs = 0;     // the true peak where it was looked for, else the sample peak
        double gainDb = 0;
    };

    // Measures mono samples (-1 to 1) at rateHz and says which gain brings them to the target.
    static Level measure(const std::vector<float>& samples, int rateHz);
    static void apply(std::vector<float>& samples, double gainDb);
};

} // namespace kb
