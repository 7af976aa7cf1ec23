/*
 * Builds test speech from installed telephone prompt recordings. It finds each prompt's sound span
 * by frame loudness, keeps prompts whose English text is one clean sentence, and strings them into
 * a Recording with seeded gaps and faint room tone. Noise, music or babble is then scaled against
 * the power of the sentence spans alone and added on top. Results are written as a 16-bit WAV, or
 * through a GStreamer pipeline as a long FLAC that repeats the recording. Every random choice is
 * drawn from a seeded engine, so the same arguments and installed files give the same samples on
 * one machine.
 */
#include "tests/speechcorpus/SpeechCorpus.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <zlib.h>

namespace kb::speechcorpus {

namespace fs = std::filesystem;

namespace {

const fs::path kSounds = "/usr/share/asterisk/sounds";
const fs::path kEnglishTexts = "/usr/share/doc/asterisk-core-sounds-en/core-sounds-en.txt.gz";
const fs::path kMusic = "/usr/share/asterisk/moh";

// Loudness is measured in 5 ms frames, so onsets and ends land on frame boundaries; at 8000 Hz a
// frame is 40 samples.
constexpr int kOnsetFrameMs = 5;
// A prompt's first and last sounds are where it comes within this far of its loudest moment;
// the studio's gate leaves the rest near digital silence.
constexpr double kSoundBelowPeakDb = 45;
// pick() keeps only prompts whose sound span, endSample minus onsetSample, lasts at least this
// long.
constexpr double kMinSpeechSeconds = 1.2;
// A prompt read with a pause inside it longer than a stop consonant holds its breath is read as
// two phrases: a listener hears where one ends, and so may the pause finder.
constexpr double kMaxInnerPauseSeconds = 0.15;
// join() draws each silence between two sentences' sounds uniformly between these two bounds;
// longReading() counts only the minimum, so its estimate never exceeds the joined length.
constexpr double kMinGapSeconds = 0.45;
constexpr double kMaxGapSeconds = 1.0;
constexpr double kEdgeSeconds = 0.6;    // silence before the first sentence and after the last
constexpr double kMarginSeconds = 0.05; // kept of a prompt's own quiet either side of its sound
// How far below the speech's power join() lays pink noise under the whole recording.
constexpr double kRoomToneDb = 45;
// addBabble() sums one stream per entry of its voices array, whose size this sets.
constexpr int kBabbleVoices = 3;
// Divisor between 16-bit sample values and floats from -1 to 1, used both when reading and when
// writing.
constexpr double kInt16FullScale = 32768.0;
// The FLAC writer hands the encoder a second at a time, and waits this long for it to finish.
constexpr int kFlacBlockSeconds = 1;
constexpr GstClockTime kFlacWait = 120 * GST_SECOND;

// The range is clamped before rounding because 1.0 would scale to 32768, one past the largest
// int16; the top is therefore 32767/32768, while -1.0 gives -32768.
std::int16_t toInt16(float sample) {
    const double clipped = std::clamp(double(sample), -1.0, 32767.0 / kInt16FullScale);
    return std::int16_t(std::lround(clipped * kInt16FullScale));
}

// The final return only runs for a value outside the enum, and it yields an empty path.
fs::path folderOf(Speaker speaker) {
    switch (speaker) {
    case Speaker::Allison:
        return kSounds / "en_US_f_Allison";
    case Speaker::June:
        return kSounds / "fr_CA_f_June";
    case Speaker::Carlo:
        return kSounds / "it_IT_m_Carlo";
    }
    return {};
}

// Reads the whole file into memory in 16 KiB pieces; gzread also passes uncompressed data through,
// and a failed read ends the loop with what was read so far.
std::string readGzip(const fs::path& path) {
    gzFile file = gzopen(path.c_str(), "rb");
    if (!file)
        throw std::runtime_error("cannot open " + path.string());
    std::string text;
    char buffer[16384];
    int got = 0;
    while ((got = gzread(file, buffer, sizeof buffer)) > 0)
        text.append(buffer, std::size_t(got));
    gzclose(file);
    return text;
}

// "name: text" lines; ";" starts a comment.
const std::vector<std::pair<std::string, std::string>>& englishTexts() {
    // Parsed once, on first use, and kept for the process; the language makes this static's
    // initialisation thread-safe. Trailing carriage returns are stripped so CRLF files parse, and
    // each line splits at its first ": ", so a text may hold further colons.
    static const auto texts = [] {
        std::vector<std::pair<std::string, std::string>> out;
        std::istringstream lines(readGzip(kEnglishTexts));
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            const auto colon = line.find(": ");
            if (line.empty() || line[0] == ';' || colon == std::string::npos)
                continue;
            out.emplace_back(line.substr(0, colon), line.substr(colon + 2));
        }
        return out;
    }();
    return texts;
}

// One whole sentence with nothing inside it that a reader pauses at: one full stop, question or
// exclamation mark, at the end, and no comma, colon, bracket, ellipsis or key ("*", "#") read out
// with a pause around it.
bool isOneSentence(const std::string& text) {
    // "has left the conference." is the end of a sentence another prompt begins.
    if (text.size() < 2 || !std::isupper(static_cast<unsigned char>(text[0])) ||
        text.find_first_of(",;:[]()\"*#") != std::string::npos)
        return false;
    // Every mark is counted, so "Please hold." passes, while "Goodbye. Thank you." (two marks) and
    // "Press one" (no mark at the end) fail.
    const auto marks =
        std::count_if(text.begin(), text.end(), [](char c) { return c == '.' || c == '?' || c == '!'; });
    const char last = text.back();
    return marks == 1 && (last == '.' || last == '?' || last == '!');
}

// Assembles width bytes from the highest address down, so the bytes 40 1F read with width 2 give
// 0x1F40, which is 8000.
std::uint32_t readLittleEndian(const std::string& bytes, std::size_t at, int width) {
    std::uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = (value << 8) | std::uint8_t(bytes[at + std::size_t(i)]);
    return value;
}

// 16-bit PCM WAV, mono or the first channel of more.
std::vector<float> readWav(const fs::path& path, int& rateHz) {
    // The fmt chunk must come before data; otherwise bits is still 0 and the data chunk is
    // rejected.
    std::ifstream in(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
        throw std::runtime_error(path.string() + " is no WAV file");
    int channels = 0;
    int bits = 0;
    // Walks the RIFF chunks from byte 12. Each chunk has a 4-byte id and a 4-byte size, and an odd
    // size is followed by a pad byte, hence the size & 1 below.
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::string id = bytes.substr(at, 4);
        const std::size_t size = readLittleEndian(bytes, at + 4, 4);
        const std::size_t body = at + 8;
        // A chunk that runs past the file ends the walk, except for data, which is read up to the
        // file's end.
        if (body + size > bytes.size() && id != "data")
            break;
        if (id == "fmt " && size >= 16) {
            // Offsets inside fmt: channel count at 2, sample rate at 4, bits per sample at 14.
            channels = int(readLittleEndian(bytes, body + 2, 2));
            rateHz = int(readLittleEndian(bytes, body + 4, 4));
            bits = int(readLittleEndian(bytes, body + 14, 2));
        } else if (id == "data") {
            if (bits != 16 || channels < 1)
                throw std::runtime_error(path.string() + " is not 16-bit PCM");
            const std::size_t end = std::min(bytes.size(), body + size);
            // A frame holds one 16-bit sample per channel. Stepping a whole frame and reading its
            // first two bytes keeps channel one only, and a partial frame at the end is dropped.
            const auto stride = std::size_t(2 * channels);
            std::vector<float> samples;
            samples.reserve((end - body) / stride);
            for (std::size_t i = body; i + stride <= end; i += stride)
                samples.push_back(float(std::int16_t(readLittleEndian(bytes, i, 2))) /
                                  float(kInt16FullScale));
            return samples;
        }
        at = body + size + (size & 1);
    }
    throw std::runtime_error(path.string() + " has no samples");
}

void findSound(Prompt& prompt) {
    // Mean power in dB of each whole frame. A trailing partial frame is not measured, and the
    // 1e-12 keeps log10 finite on digital silence.
    const auto frame = std::size_t(prompt.rateHz * kOnsetFrameMs / 1000);
    std::vector<double> db;
    for (std::size_t first = 0; first + frame <= prompt.samples.size(); first += frame) {
        double sum = 0;
        for (std::size_t i = first; i < first + frame; ++i)
            sum += double(prompt.samples[i]) * prompt.samples[i];
        db.push_back(10 * std::log10(sum / double(frame) + 1e-12));
    }
    // A prompt shorter than one frame keeps its onset, end and pause at 0.
    if (db.empty())
        return;
    // The threshold is relative to the loudest frame, so the overall level does not matter. At
    // 8000 Hz, if frames 10 to 99 hold every frame above it, onsetSample is 400 and endSample is
    // (99 + 1) * 40 = 4000, one past the last loud frame.
    const double threshold = *std::max_element(db.begin(), db.end()) - kSoundBelowPeakDb;
    const auto first = std::find_if(db.begin(), db.end(), [&](double d) { return d > threshold; });
    const auto last = std::find_if(db.rbegin(), db.rend(), [&](double d) { return d > threshold; });
    prompt.onsetSample = std::size_t(first - db.begin()) * frame;
    prompt.endSample = std::size_t(db.rend() - last) * frame;
    // quiet grows by one frame for each consecutive frame at or below the threshold and resets on
    // a loud one, so longestInnerPause keeps the longest run in samples. For example, 30 quiet
    // frames at 8000 Hz give 1200 samples, exactly 0.15 s.
    std::size_t quiet = 0;
    for (auto at = first; at != last.base(); ++at) {
        quiet = *at > threshold ? 0 : quiet + frame;
        prompt.longestInnerPause = std::max(prompt.longestInnerPause, quiet);
    }
}

Prompt load(Speaker speaker, const std::string& name, std::string text) {
    Prompt prompt;
    prompt.speaker = speaker;
    prompt.name = name;
    prompt.text = std::move(text);
    prompt.samples = readWav(folderOf(speaker) / (name + ".wav"), prompt.rateHz);
    findSound(prompt);
    return prompt;
}

// Length of the sound span in seconds, not of the whole file.
double seconds(const Prompt& prompt) {
    return double(prompt.endSample - prompt.onsetSample) / prompt.rateHz;
}

std::size_t samplesOf(double secondsLong, int rateHz) {
    return std::size_t(std::lround(secondsLong * rateHz));
}

// Mean square over the sentence spans only. Each millisecond mark is converted to a sample index,
// ends are clamped to the buffer, and with no sentences the result is 0.
double speechPower(const Recording& recording) {
    double sum = 0;
    std::size_t count = 0;
    for (std::size_t i = 0; i < recording.startsMs.size(); ++i) {
        const auto first = std::size_t(recording.startsMs[i] * recording.rateHz / 1000);
        const auto end =
            std::min(recording.samples.size(), std::size_t(recording.endsMs[i] * recording.rateHz / 1000));
        for (std::size_t s = first; s < end; ++s)
            sum += double(recording.samples[s]) * recording.samples[s];
        count += end - first;
    }
    return count ? sum / double(count) : 0;
}

// Adds noise (as long as the recording) at snrDb below the speech's power as it is now.
void mixIn(Recording& recording, const std::vector<float>& noise, double snrDb) {
    double noisePower = 0;
    for (float n : noise)
        noisePower += double(n) * n;
    noisePower /= double(std::max<std::size_t>(noise.size(), 1));
    if (noisePower <= 0)
        return;
    // Scales the noise so its power becomes speechPower / 10^(snrDb/10). At 20 dB that is a
    // hundredth of the speech power, giving gain = sqrt(speech / 100 / noisePower). With no
    // sentence speech the gain is 0.
    const double gain = std::sqrt(speechPower(recording) / std::pow(10.0, snrDb / 10) / noisePower);
    // Only overlapping samples are added, so noise shorter than the recording leaves its tail
    // untouched.
    for (std::size_t i = 0; i < recording.samples.size() && i < noise.size(); ++i)
        recording.samples[i] += float(gain * noise[i]);
}

// Pink noise: white noise through Paul Kellet's economy filter.
std::vector<float> pinkNoise(std::size_t count, std::uint32_t seed) {
    // Seeded, so the same seed and count give the same noise.
    std::mt19937 random(seed);
    std::normal_distribution<double> white(0.0, 1.0);
    std::vector<float> out(count);
    double b0 = 0, b1 = 0, b2 = 0;
    for (float& sample : out) {
        const double w = white(random);
        b0 = 0.99765 * b0 + w * 0.0990460;
        b1 = 0.96300 * b1 + w * 0.2965164;
        b2 = 0.57000 * b2 + w * 1.0526913;
        sample = float(b0 + b1 + b2 + w * 0.1848);
    }
    return out;
}

} // namespace

// Checks the three speaker folders, then the English texts, then the music folder, and reports
// only the first one absent.
std::optional<std::string> missing() {
    for (const Speaker speaker : {Speaker::Allison, Speaker::June, Speaker::Carlo})
        if (!fs::is_directory(folderOf(speaker)))
            return "no " + folderOf(speaker).string() +
                   " (apt-get install asterisk-core-sounds-en-wav asterisk-core-sounds-fr-wav "
                   "asterisk-core-sounds-it-wav)";
    if (!fs::exists(kEnglishTexts))
        return "no " + kEnglishTexts.string() + " (apt-get install asterisk-core-sounds-en)";
    if (!fs::is_directory(kMusic))
        return "no " + kMusic.string() + " (apt-get install asterisk-moh-opsound-wav)";
    return std::nullopt;
}

namespace {

// Up to count usable prompts (all of them when count is 0), in an order set by seed.
std::vector<Prompt> pick(Speaker speaker, std::size_t count, std::uint32_t seed) {
    // Read by one speaker in one breath: what the English text says is one sentence, with no
    // pause in it a listener would take for the end of one.
    std::vector<std::pair<std::string, std::string>> candidates;
    // Candidates come from the English list even for June and Carlo, whose files share the same
    // names; a name with no file for this speaker is skipped.
    for (const auto& [name, text] : englishTexts())
        if (isOneSentence(text) && fs::exists(folderOf(speaker) / (name + ".wav")))
            candidates.emplace_back(name, text);
    // Shuffled with its own seeded engine, so the order depends only on seed and the candidate
    // list.
    std::shuffle(candidates.begin(), candidates.end(), std::mt19937(seed));
    std::vector<Prompt> out;
    // WAVs are loaded one at a time and the loop stops once count are kept, so only the needed
    // files and the rejected ones are read.
    for (const auto& [name, text] : candidates) {
        if (count > 0 && out.size() == count)
            break;
        // Only Allison's prompts keep their text; the others get an empty one.
        Prompt p = load(speaker, name, speaker == Speaker::Allison ? text : std::string());
        if (seconds(p) >= kMinSpeechSeconds &&
            double(p.longestInnerPause) / p.rateHz <= kMaxInnerPauseSeconds)
            out.push_back(std::move(p));
    }
    return out;
}

} // namespace

// With count 0, pick returns every prompt, so this never throws for 0.
std::vector<Prompt> prompts(Speaker speaker, std::size_t count, std::uint32_t seed) {
    std::vector<Prompt> out = pick(speaker, count, seed);
    if (out.size() < count)
        throw std::runtime_error("only " + std::to_string(out.size()) +
                                 " prompts of one sentence for this speaker");
    return out;
}

std::vector<Prompt> allPrompts(Speaker speaker, std::uint32_t seed) {
    return pick(speaker, 0, seed);
}

Recording longReading(Speaker speaker, double minSeconds, std::uint32_t seed) {
    const std::vector<Prompt> all = allPrompts(speaker, seed);
    if (all.empty())
        throw std::runtime_error("no prompt of one sentence for this speaker");
    std::vector<Prompt> read;
    // Each gap is at least kMinGapSeconds; the reading is measured once joined.
    double seconds = 2 * kEdgeSeconds;
    // Takes prompts in turn, wrapping with i % size, until the estimate reaches minSeconds. With 2
    // s prompts and a 30 s minimum, 1.2 + n * (2 + 0.45) first reaches 30 at n = 12.
    for (std::size_t i = 0; seconds < minSeconds; ++i) {
        read.push_back(all[i % all.size()]);
        seconds +=
            double(read.back().endSample - read.back().onsetSample) / read.back().rateHz + kMinGapSeconds;
    }
    return join(read, seed);
}

// If a name appears more than once in the text list, the last one's text is kept.
Prompt prompt(Speaker speaker, const std::string& name) {
    std::string text;
    if (speaker == Speaker::Allison)
        for (const auto& [n, t] : englishTexts())
            if (n == name)
                text = t;
    if (!fs::exists(folderOf(speaker) / (name + ".wav")))
        throw std::runtime_error("no prompt called " + name);
    return load(speaker, name, text);
}

Recording join(const std::vector<Prompt>& prompts, std::uint32_t seed) {
    Recording out;
    if (prompts.empty())
        return out;
    // The first prompt sets the rate; a prompt at any other rate throws partway through.
    out.rateHz = prompts.front().rateHz;
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> gap(kMinGapSeconds, kMaxGapSeconds);
    // The leading silence and each gap are shortened by the margins copied from the prompts, so
    // the silence between sounds is exactly the edge or the gap. At 8000 Hz the margin is 400
    // samples, the leading zeros are 4800 - 400 = 4400, and with 400 of the prompt's quiet the
    // sound starts at sample 4800, 600 ms.
    const std::size_t margin = samplesOf(kMarginSeconds, out.rateHz);
    out.samples.assign(samplesOf(kEdgeSeconds, out.rateHz) - margin, 0.0f);
    for (std::size_t i = 0; i < prompts.size(); ++i) {
        const Prompt& p = prompts[i];
        if (p.rateHz != out.rateHz)
            throw std::runtime_error("prompts of different rates cannot be joined");
        if (i > 0)
            out.samples.resize(out.samples.size() + samplesOf(gap(random), out.rateHz) - 2 * margin, 0.0f);
        // When a prompt has less quiet than the margin before or after its sound, the file's edge
        // bounds the copy and that silence comes out shorter.
        const std::size_t first = p.onsetSample > margin ? p.onsetSample - margin : 0;
        const std::size_t end = std::min(p.samples.size(), p.endSample + margin);
        // at is where the sound itself begins, past the copied quiet. startsMs and endsMs are
        // truncated to whole milliseconds.
        const std::size_t at = out.samples.size() + (p.onsetSample - first);
        out.startsMs.push_back(std::int64_t(at) * 1000 / out.rateHz);
        out.endsMs.push_back(std::int64_t(at + p.endSample - p.onsetSample) * 1000 / out.rateHz);
        out.texts.push_back(p.text);
        out.samples.insert(out.samples.end(), p.samples.begin() + std::ptrdiff_t(first),
                           p.samples.begin() + std::ptrdiff_t(end));
    }
    out.samples.resize(out.samples.size() + samplesOf(kEdgeSeconds, out.rateHz) - margin, 0.0f);
    // The seed is mixed with a fixed constant so the room tone differs from the one given. It is
    // added only after every sentence mark is set, because mixIn measures speech over those marks.
    mixIn(out, pinkNoise(out.samples.size(), seed ^ 0x5a5a5a5au), kRoomToneDb);
    return out;
}

// Each call measures speech power afresh, so room tone and any earlier noise inside the sentence
// spans count toward it.
void addPinkNoise(Recording& recording, double snrDb, std::uint32_t seed) {
    mixIn(recording, pinkNoise(recording.samples.size(), seed), snrDb);
}

// Music files are taken in sorted name order, repeating the list until it is long enough. Files at
// another rate are skipped, and the result is cut or zero-padded to the recording's length.
void addMusic(Recording& recording, double snrDb) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(kMusic))
        if (entry.path().extension() == ".wav")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::vector<float> music;
    while (!files.empty() && music.size() < recording.samples.size()) {
        for (const fs::path& file : files) {
            int rateHz = 0;
            std::vector<float> piece = readWav(file, rateHz);
            if (rateHz != recording.rateHz)
                continue;
            music.insert(music.end(), piece.begin(), piece.end());
            if (music.size() >= recording.samples.size())
                break;
        }
    }
    music.resize(recording.samples.size(), 0.0f);
    mixIn(recording, music, snrDb);
}

// Each voice's files are sorted, then shuffled with seed plus the voice's index, so the three
// streams differ reproducibly. Each stream lays sound spans back to back from sample 0, with no
// silence, until it fills the recording, and the streams are summed.
void addBabble(Recording& recording, double snrDb, std::uint32_t seed) {
    std::vector<float> babble(recording.samples.size(), 0.0f);
    const Speaker voices[kBabbleVoices] = {Speaker::June, Speaker::Carlo, Speaker::Allison};
    for (int v = 0; v < kBabbleVoices; ++v) {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(folderOf(voices[v])))
            if (entry.path().extension() == ".wav")
                files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        std::shuffle(files.begin(), files.end(), std::mt19937(seed + std::uint32_t(v)));
        std::size_t at = 0;
        for (const fs::path& file : files) {
            if (at >= babble.size())
                break;
            Prompt p = load(voices[v], file.stem().string(), {});
            if (p.rateHz != recording.rateHz)
                continue;
            for (std::size_t s = p.onsetSample; s < p.endSample && at < babble.size(); ++s)
                babble[at++] += p.samples[s];
        }
    }
    mixIn(recording, babble, snrDb);
}

// Builds the standard 44-byte header: the RIFF size is 36 plus the data bytes, the byte rate is
// twice the sample rate, block align is 2 and there are 16 bits per sample.
void writeWav(const fs::path& path, const Recording& recording) {
    const auto dataBytes = std::uint32_t(recording.samples.size() * 2);
    std::string wav;
    const auto put = [&wav](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            wav.push_back(char((value >> (8 * i)) & 0xff));
    };
    wav += "RIFF";
    put(36 + dataBytes, 4);
    wav += "WAVEfmt ";
    put(16, 4);
    put(1, 2); // PCM
    put(1, 2); // mono
    put(std::uint32_t(recording.rateHz), 4);
    put(std::uint32_t(recording.rateHz * 2), 4);
    put(2, 2);
    put(16, 2);
    wav += "data";
    put(dataBytes, 4);
    for (float sample : recording.samples)
        put(std::uint32_t(std::uint16_t(toInt16(sample))), 2);
    std::ofstream(path, std::ios::binary) << wav;
}

void writeLongFlac(const fs::path& path, const Recording& recording, double periodSeconds,
                   double totalSeconds) {
    gst_init(nullptr, nullptr);
    const int rate = recording.rateHz;
    // block=true with max-bytes makes each push wait while 1 MiB is queued, so memory stays
    // bounded however long the file. format=time lets the timestamps set below drive the encoder.
    const std::string description = "appsrc name=source format=time block=true max-bytes=1048576 caps=audio/"
                                    "x-raw,format=S16LE,layout=interleaved,channels=1,rate=" +
                                    std::to_string(rate) + " ! flacenc ! filesink location=\"" +
                                    path.string() + "\"";
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    // gst_parse_launch can return a pipeline and also set an error, so both are released.
    if (error) {
        const std::string text = error->message;
        g_error_free(error);
        if (pipeline)
            gst_object_unref(pipeline);
        throw std::runtime_error("cannot build the FLAC encoder: " + text);
    }
    GstElement* source = gst_bin_get_by_name(GST_BIN(pipeline), "source");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    const std::size_t total = samplesOf(totalSeconds, rate);
    // The period is at least one sample, so the modulo below never divides by zero. With a 3 s
    // recording at 8000 Hz (24000 samples) and a 10 s period (80000), positions 24000 to 79999 of
    // each period are zeros, and the recording starts again at 80000.
    const std::size_t period = std::max<std::size_t>(1, samplesOf(periodSeconds, rate));
    const std::size_t block = std::size_t(rate) * kFlacBlockSeconds;
    for (std::size_t at = 0; at < total; at += block) {
        const std::size_t count = std::min(block, total - at);
        GstBuffer* buffer = gst_buffer_new_allocate(nullptr, count * sizeof(std::int16_t), nullptr);
        GstMapInfo map;
        gst_buffer_map(buffer, &map, GST_MAP_WRITE);
        auto* out = reinterpret_cast<std::int16_t*>(map.data);
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t inPeriod = (at + i) % period;
            out[i] = inPeriod < recording.samples.size() ? toInt16(recording.samples[inPeriod]) : 0;
        }
        gst_buffer_unmap(buffer, &map);
        // Timestamps come from the sample position; gst_util_uint64_scale multiplies without
        // overflowing.
        GST_BUFFER_PTS(buffer) = gst_util_uint64_scale(at, GST_SECOND, guint64(rate));
        GST_BUFFER_DURATION(buffer) = gst_util_uint64_scale(count, GST_SECOND, guint64(rate));
        // The push takes ownership of the buffer. A refused push stops the feeding, but end of
        // stream is still sent and the bus reports the outcome.
        if (gst_app_src_push_buffer(GST_APP_SRC(source), buffer) != GST_FLOW_OK)
            break;
    }
    gst_app_src_end_of_stream(GST_APP_SRC(source));
    GstBus* bus = gst_element_get_bus(pipeline);
    // Waits up to kFlacWait for end of stream, meaning everything was written, or for an error; a
    // timeout returns null and counts as failure.
    GstMessage* message =
        gst_bus_timed_pop_filtered(bus, kFlacWait, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool written = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
    if (message)
        gst_message_unref(message);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    // gst_bin_get_by_name returned its own reference to the source, which is released apart from
    // the pipeline.
    gst_object_unref(source);
    gst_object_unref(pipeline);
    if (!written)
        throw std::runtime_error("the FLAC encoder did not write " + path.string());
}

} // namespace kb::speechcorpus
