#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Real human speech for the tests and benchmarks of the pause finder and the speech engine,
// built when they run from recordings Debian ships, never kept in this repository:
// - the telephone prompts of Asterisk's core sound sets (asterisk-core-sounds-en-wav, -fr-wav,
//   -it-wav; 8 kHz, 16-bit, mono), each read by one professional speaker, in
//   /usr/share/asterisk/sounds/<language>_<speaker>/; the English texts are in
//   /usr/share/doc/asterisk-core-sounds-en/core-sounds-en.txt.gz (asterisk-core-sounds-en);
// - Asterisk's music on hold (asterisk-moh-opsound-wav) in /usr/share/asterisk/moh/.
namespace kb::speechcorpus {

enum class Speaker {
    Allison, // US English, female; the prompts' texts are known
    June,    // Canadian French, female
    Carlo,   // Italian, male
};

// One prompt: a sentence read alone, as mono samples from -1 to 1.
struct Prompt {
    Speaker speaker = Speaker::Allison;
    std::string name;
    std::string text; // the English text, for Allison; "" for the others
    int rateHz = 0;
    std::vector<float> samples;
    std::size_t onsetSample = 0;       // the first sound, found on the clean prompt alone
    std::size_t endSample = 0;         // one past the last sound
    std::size_t longestInnerPause = 0; // in samples, between its first and last sound
};

// Sentences read one after another, as a learner's recording would have them.
struct Recording {
    int rateHz = 0;
    std::vector<float> samples;
    std::vector<std::int64_t> startsMs; // each sentence's first sound
    std::vector<std::int64_t> endsMs;   // each sentence's last sound
    std::vector<std::string> texts;     // each sentence's text, "" where unknown
};

// Why the corpus cannot be built on this machine (a package not installed), or nothing.
std::optional<std::string> missing();

// count prompts of speaker that are one sentence (by the English text, which the other
// languages translate) read without a pause of over 150 ms, with at least 1.2 s of speech,
// picked reproducibly by seed.
std::vector<Prompt> prompts(Speaker speaker, std::size_t count, std::uint32_t seed);
// Every prompt of speaker that prompts() would pick from, in an order set by seed.
std::vector<Prompt> allPrompts(Speaker speaker, std::uint32_t seed);
// A reading of at least minSeconds: allPrompts() read in turn, over again as often as needed,
// joined as join() does.
Recording longReading(Speaker speaker, double minSeconds, std::uint32_t seed);
// The prompt called name (a file name without ".wav"). Throws std::runtime_error when absent.
Prompt prompt(Speaker speaker, const std::string& name);

// The prompts read in order, with natural gaps between them (0.45 to 1 s, by seed) and a
// faint room tone under everything, 45 dB below the speech, as a real room has.
Recording join(const std::vector<Prompt>& prompts, std::uint32_t seed);

// Noise added over the whole recording, snrDb below the speech's power (measured over the
// sentences, not their gaps).
void addPinkNoise(Recording& recording, double snrDb, std::uint32_t seed);
void addMusic(Recording& recording, double snrDb);
// Other people talking: prompts of all three speakers, back to back, mixed together.
void addBabble(Recording& recording, double snrDb, std::uint32_t seed);

// A 16-bit PCM mono WAV file of the recording.
void writeWav(const std::filesystem::path& path, const Recording& recording);

// A FLAC file of totalSeconds at the recording's rate: the recording, then digital silence, over
// again every periodSeconds (once, when periodSeconds is totalSeconds or more). Hours of it
// take little room and are written in seconds, so long files need not be kept anywhere.
// Throws std::runtime_error when GStreamer's FLAC encoder fails.
void writeLongFlac(const std::filesystem::path& path, const Recording& recording, double periodSeconds,
                   double totalSeconds);

} // namespace kb::speechcorpus
