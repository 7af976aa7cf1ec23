#pragma once

#include <vector>

namespace kb {

// Brings clips of speech to one loudness with one gain each, measured as EBU R 128 measures
// (integrated loudness, gated, K-weighted; the true peak, 4× oversampled).
//
// The target is -16 LUFS rather than broadcast's -23: clips are heard on phones and laptop
// speakers, next to card programs' own speech, which sits near -16; at -23 they would need the
// volume turned up for every card. Speech's peaks stand 12 to 18 dB above its loudness, so the
// gain is held back where it would lift the true peak above -1 dBTP, the margin lossy encoders
// need to stay clear of clipping; such a clip ends up a little quieter than the target.
//
// A clip that cannot be gated (shorter than one 400 ms block, or silence) or that is quieter
// than kQuietestLevelledLufs (room tone, hiss) is left as it is: lifting it would make noise.
class LoudnessLeveller {
public:
    static constexpr double kTargetLufs = -16.0;
    static constexpr double kPeakCeilingDbtp = -1.0;
    static constexpr double kQuietestLevelledLufs = -50.0;

    struct Level {
        double loudnessLufs = 0; // -inf when it could not be gated
        double truePeakDbtp = 0; // -inf for digital silence
        double gainDb = 0;
    };

    // Measures mono samples (-1 to 1) at rateHz and says which gain brings them to the target.
    static Level measure(const std::vector<float>& samples, int rateHz);
    static void apply(std::vector<float>& samples, double gainDb);
};

} // namespace kb
