/*
 * Makes and inspects test audio. WAV files are built in memory as a 44-byte PCM header followed by
 * little-endian, interleaved 16-bit samples, then written whole, and readPcm16Wav reads them back
 * by walking their RIFF chunks. channelRms measures one channel of what was read, waitFor and spin
 * run the Qt event loop on the calling thread, and writeWithGStreamer runs a pipeline into a file,
 * blocking until it ends.
 */
#include "WavFixture.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <numbers>

#include <gtest/gtest.h>
#include <gst/gst.h>

#include <QtCore/QDeadlineTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>

namespace kb::test {

namespace {

constexpr int bitsPerSample = 16;
constexpr int bytesPerSample = bitsPerSample / 8;
constexpr std::uint16_t formatPcm = 1;
constexpr int eventSliceMs = 1;

void put16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

void put32(std::string& out, std::uint32_t v) {
    put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
    put16(out, static_cast<std::uint16_t>(v >> 16));
}

std::uint32_t get32(const std::string& in, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(in[at + i]);
    return v;
}

std::uint16_t get16(const std::string& in, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(in[at]) |
                                      (static_cast<unsigned char>(in[at + 1]) << 8));
}

std::string wavHeader(int rateHz, int channels, std::uint32_t frames) {
    const std::uint32_t dataBytes = frames * channels * bytesPerSample;
    std::string wav = "RIFF";
    // The RIFF size counts everything after its own field: "WAVE" (4), the fmt chunk with its
    // header (24) and the data chunk header (8), 36 in all, plus the samples.
    put32(wav, 36 + dataBytes);
    wav += "WAVEfmt ";
    put32(wav, 16);
    put16(wav, formatPcm);
    put16(wav, static_cast<std::uint16_t>(channels));
    put32(wav, rateHz);
    // Byte rate and block align: 44100 Hz stereo gives 176400 bytes a second and 4 bytes a frame.
    put32(wav, rateHz * channels * bytesPerSample);
    put16(wav, static_cast<std::uint16_t>(channels * bytesPerSample));
    put16(wav, bitsPerSample);
    wav += "data";
    put32(wav, dataBytes);
    return wav;
}

} // namespace

void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

void writeToneWav(const std::string& path, int durationMs, int channels, std::int16_t amplitude) {
    writeToneStretchesWav(path, {{amplitude, durationMs}}, channels);
}

void writeSamplesWav(const std::string& path, int rateHz, int channels, int durationMs,
                     const std::function<double(int frame, int channel)>& sample) {
    // The product is taken in 64 bits so long durations do not overflow int; 44100 Hz for 250 ms
    // gives 11025 frames.
    const int frames = static_cast<int>(std::int64_t(rateHz) * durationMs / 1000);
    std::string wav = wavHeader(rateHz, channels, static_cast<std::uint32_t>(frames));
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            put16(wav, static_cast<std::uint16_t>(
                           static_cast<std::int16_t>(std::lround(sample(i, c) * fullScale))));
    writeBytes(path, wav);
}

void writeToneStretchesWav(const std::string& path,
                           const std::vector<std::pair<std::int16_t, int>>& stretches, int channels) {
    std::uint32_t frames = 0;
    // The total is summed first because the header carries the data size before any sample is
    // written.
    for (const auto& [amplitude, ms] : stretches)
        frames += static_cast<std::uint32_t>(std::int64_t(fixtureRateHz) * ms / 1000);
    std::string wav = wavHeader(fixtureRateHz, channels, frames);
    std::uint32_t i = 0;
    for (const auto& [amplitude, ms] : stretches) {
        const auto end = i + static_cast<std::uint32_t>(std::int64_t(fixtureRateHz) * ms / 1000);
        for (; i < end; ++i) {
            // i counts frames across all stretches, so the sine continues without a phase jump
            // where one stretch ends and the next starts; an amplitude of 0 writes zeros.
            const double phase = 2.0 * std::numbers::pi * fixtureToneHz * i / fixtureRateHz;
            const auto sample = static_cast<std::int16_t>(std::lround(amplitude * std::sin(phase)));
            for (int c = 0; c < channels; ++c)
                put16(wav, static_cast<std::uint16_t>(sample));
        }
    }
    writeBytes(path, wav);
}

Pcm16 readPcm16Wav(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    const std::string in((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    Pcm16 pcm;
    if (in.size() < 12 || in.compare(0, 4, "RIFF") != 0 || in.compare(8, 4, "WAVE") != 0) {
        ADD_FAILURE() << path << " is not a WAV file";
        return pcm;
    }
    for (std::size_t at = 12; at + 8 <= in.size();) {
        const std::string id = in.substr(at, 4);
        const std::uint32_t size = get32(in, at + 4);
        const std::size_t body = at + 8;
        if (id == "fmt ") {
            pcm.channels = get16(in, body + 2);
            pcm.rateHz = static_cast<int>(get32(in, body + 4));
            // Bits per sample sit 14 bytes into the fmt body, after format, channels, rate, byte
            // rate and block align.
            if (get16(in, body + 14) != bitsPerSample) {
                ADD_FAILURE() << path << " is not 16-bit";
                return {};
            }
        } else if (id == "data") {
            // A data size reaching past the end of the file is clamped to it, and a trailing odd
            // byte is not read as a sample.
            const std::size_t end = std::min<std::size_t>(in.size(), body + size);
            for (std::size_t i = body; i + 1 < end; i += bytesPerSample)
                pcm.samples.push_back(static_cast<std::int16_t>(get16(in, i)));
            return pcm;
        }
        // Chunk bodies are padded to an even length, so an odd size skips one more byte.
        at = body + size + (size & 1);
    }
    ADD_FAILURE() << path << " has no data chunk";
    return {};
}

double channelRms(const Pcm16& pcm, int channel, int fromMs, int toMs) {
    // No channels means no frames, avoiding a division by zero. Times become frames by truncation
    // and are clamped to the end; at 44100 Hz, 100 to 200 ms covers frames 4410 to 8819.
    const std::size_t frames = pcm.channels ? pcm.samples.size() / pcm.channels : 0;
    const std::size_t from = std::min<std::size_t>(frames, std::size_t(pcm.rateHz) * fromMs / 1000);
    const std::size_t to = std::min<std::size_t>(frames, std::size_t(pcm.rateHz) * toMs / 1000);
    if (to <= from)
        return 0.0;
    double sum = 0.0;
    for (std::size_t f = from; f < to; ++f) {
        const double s = pcm.samples[f * pcm.channels + channel];
        sum += s * s;
    }
    return std::sqrt(sum / double(to - from));
}

bool waitFor(const std::function<bool()>& done, int timeoutMs) {
    if (done())
        return true;
    const QDeadlineTimer deadline(timeoutMs);
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done() || deadline.hasExpired())
            loop.quit();
    });
    check.start(eventSliceMs);
    loop.exec();
    // done() is asked once more, so a timeout still reports true if the condition held by then.
    return done();
}

void spin(int durationMs) {
    waitFor([] { return false; }, durationMs);
}

// Writes what pipeline (a gst-launch description ending in a muxer) makes into path.
void writeWithGStreamer(const std::string& pipeline, const std::string& path) {
    GError* error = nullptr;
    GstElement* writer =
        gst_parse_launch((pipeline + " ! filesink location=\"" + path + "\"").c_str(), &error);
    ASSERT_TRUE(writer) << (error ? error->message : "");
    gst_element_set_state(writer, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(writer);
    // Blocks for at most ten seconds until the pipeline reports end of stream or an error; which
    // one came is not checked.
    gst_message_unref(gst_bus_timed_pop_filtered(bus, 10 * GST_SECOND,
                                                 GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
    gst_object_unref(bus);
    // Going to the NULL state before the last unref stops the pipeline, so the filesink closes the
    // file.
    gst_element_set_state(writer, GST_STATE_NULL);
    gst_object_unref(writer);
}

} // namespace kb::test
