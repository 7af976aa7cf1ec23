#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kb::test {

constexpr int fixtureRateHz = 44100;
constexpr double fixtureToneHz = 440.0;
constexpr std::int16_t fullScale = 32000;

// 16-bit PCM, interleaved. Every channel carries the same sine tone at `amplitude`.
void writeToneWav(const std::string& path, int durationMs, int channels, std::int16_t amplitude = fullScale);
// The tone at each stretch's amplitude (0: silence) for its milliseconds, one after another.
void writeToneStretchesWav(const std::string& path,
                           const std::vector<std::pair<std::int16_t, int>>& stretches, int channels = 1);
// rateHz for durationMs, each value made by sample(frame, channel), from -1 to 1 (fullScale).
void writeSamplesWav(const std::string& path, int rateHz, int channels, int durationMs,
                     const std::function<double(int frame, int channel)>& sample);
void writeBytes(const std::string& path, const std::string& bytes);

struct Pcm16 {
    int rateHz = 0;
    int channels = 0;
    std::vector<std::int16_t> samples; // interleaved
};
// Reads a 16-bit PCM WAV; fails the calling test (empty result) on anything else.
Pcm16 readPcm16Wav(const std::string& path);

// Root mean square of one channel between two times.
double channelRms(const Pcm16& pcm, int channel, int fromMs, int toMs);

// Runs the Qt event loop until `done` holds or `timeoutMs` passes; returns `done()`.
bool waitFor(const std::function<bool()>& done, int timeoutMs = 10000);
// Runs the Qt event loop for a while.
void spin(int durationMs);

// Writes what pipeline (a gst-launch description ending in a muxer) makes into path.
void writeWithGStreamer(const std::string& pipeline, const std::string& path);

} // namespace kb::test
