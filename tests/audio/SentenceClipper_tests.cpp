/*
 * Tests SentenceClipper on a minute of real read speech from the speech corpus by decoding every
 * clip back through GStreamer and comparing it with its source. decode turns any file into mono
 * floats at 16 kHz plus its tags, runPipeline produces an MP3 source, and matchWaveform,
 * integratedLufs and peakOf measure alignment, loudness and clipping. The suite writes the joined
 * reading once, while each test gets its own output folder, so a test can assert the exact set of
 * files left behind. When the corpus is missing, SetUp skips every test instead of failing it.
 */
#include "audio/ClipEncoder.h"
#include "audio/LoudnessLeveller.h"
#include "audio/RangeDecoder.h"
#include "audio/SentenceClipper.h"
#include "common/Error.h"
#include "content/ContentError.h"
#include "tests/speechcorpus/SpeechCorpus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include <ebur128.h>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

namespace kb {
namespace {

namespace fs = std::filesystem;
using speechcorpus::Recording;

// Outputs and sources are decoded at one rate to be compared.
constexpr int kCompareRateHz = 16000;
// This bounds each wait for a sample or bus message, so a stalled pipeline ends its loop instead
// of hanging the test.
constexpr GstClockTime kWait = 20 * GST_SECOND;
constexpr double kLengthToleranceMs = 20;
constexpr std::uint32_t kSeed = 11;
constexpr double kReadingSeconds = 60;

// Deleter for unique_ptr over GStreamer objects. Each such pointer here owns the one reference
// returned by parse_launch, get_by_name or get_bus.
struct Unref {
    void operator()(gpointer object) const { gst_object_unref(object); }
};

// A file as any player would decode it, mono at kCompareRateHz, with the tags it carries.
struct Decoded {
    std::vector<float> samples;
    std::string title;
    std::string album;
    std::string artist;
    std::string albumArtist;
    guint track = 0;

    // Samples at the compare rate converted to milliseconds; 24000 samples are 1500 ms.
    double lengthMs() const { return double(samples.size()) * 1000.0 / kCompareRateHz; }
};

// Copies a string tag and frees GLib's copy. A missing tag yields an empty string, so absent and
// empty tags read the same.
std::string tagText(const GstTagList* tags, const char* tag) {
    gchar* value = nullptr;
    if (!gst_tag_list_get_string(tags, tag, &value))
        return {};
    std::string text = value;
    g_free(value);
    return text;
}

// Decodes the whole file through uridecodebin, converted and resampled to mono F32 at the compare
// rate. appsink runs without sync, so decoding goes as fast as it can instead of in real time.
Decoded decode(const fs::path& path) {
    const std::string description = "uridecodebin name=source ! audioconvert ! audioresample ! "
                                    "audio/x-raw,format=F32LE,channels=1,rate=" +
                                    std::to_string(kCompareRateHz) + " ! appsink name=sink sync=false";
    std::unique_ptr<GstElement, Unref> pipeline(gst_parse_launch(description.c_str(), nullptr));
    std::unique_ptr<GstElement, Unref> source(gst_bin_get_by_name(GST_BIN(pipeline.get()), "source"));
    // uridecodebin takes a URI, so the path is turned into an encoded file URL, which escapes
    // spaces and non-ASCII characters.
    g_object_set(source.get(), "uri",
                 QUrl::fromLocalFile(QString::fromStdString(path.string())).toEncoded().constData(), nullptr);
    std::unique_ptr<GstElement, Unref> sink(gst_bin_get_by_name(GST_BIN(pipeline.get()), "sink"));
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    Decoded decoded;
    // The loop ends when a pull returns null, either at end of stream or after kWait with nothing.
    // The EOS check below tells these two apart.
    while (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink.get()), kWait)) {
        GstMapInfo map;
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        // With one channel of F32, each buffer's bytes are consecutive float samples and are
        // appended as they come.
        if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            const auto* values = reinterpret_cast<const float*>(map.data);
            decoded.samples.insert(decoded.samples.end(), values, values + map.size / sizeof(float));
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
    }
    EXPECT_TRUE(gst_app_sink_is_eos(GST_APP_SINK(sink.get()))) << path << " did not decode to its end";
    std::unique_ptr<GstBus, Unref> bus(gst_element_get_bus(pipeline.get()));
    GstTagList* tags = gst_tag_list_new_empty();
    // Nothing watches the bus during decoding, so tag messages stay queued and are drained
    // afterwards. GST_TAG_MERGE_KEEP keeps the first value seen for each tag.
    while (GstMessage* message = gst_bus_pop_filtered(bus.get(), GST_MESSAGE_TAG)) {
        GstTagList* found = nullptr;
        gst_message_parse_tag(message, &found);
        gst_tag_list_insert(tags, found, GST_TAG_MERGE_KEEP);
        gst_tag_list_unref(found);
        gst_message_unref(message);
    }
    decoded.title = tagText(tags, GST_TAG_TITLE);
    decoded.album = tagText(tags, GST_TAG_ALBUM);
    decoded.artist = tagText(tags, GST_TAG_ARTIST);
    decoded.albumArtist = tagText(tags, GST_TAG_ALBUM_ARTIST);
    gst_tag_list_get_uint(tags, GST_TAG_TRACK_NUMBER, &decoded.track);
    gst_tag_list_unref(tags);
    // The pipeline is brought down to NULL before the unique_ptrs drop their references.
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    return decoded;
}

// Runs a gst-launch style description to its end.
void runPipeline(const std::string& description) {
    GError* error = nullptr;
    std::unique_ptr<GstElement, Unref> pipeline(gst_parse_launch(description.c_str(), &error));
    // gtest evaluates the streamed message only when the assertion fails, so error->message is
    // read only when error is set.
    ASSERT_EQ(error, nullptr) << error->message;
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    std::unique_ptr<GstBus, Unref> bus(gst_element_get_bus(pipeline.get()));
    // Waits for the first EOS or ERROR. An error fails the EXPECT below, and a timeout fails the
    // ASSERT.
    GstMessage* message =
        gst_bus_timed_pop_filtered(bus.get(), kWait, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    ASSERT_NE(message, nullptr) << "timed out: " << description;
    EXPECT_EQ(GST_MESSAGE_TYPE(message), GST_MESSAGE_EOS) << description;
    gst_message_unref(message);
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
}

// EBU R 128 integrated loudness in LUFS of mono samples at the compare rate. Its gating ignores
// quiet blocks, which is what the room-tone check relies on.
double integratedLufs(const std::vector<float>& samples) {
    ebur128_state* state = ebur128_init(1, kCompareRateHz, EBUR128_MODE_I);
    ebur128_add_frames_float(state, samples.data(), samples.size());
    double loudness = 0;
    ebur128_loudness_global(state, &loudness);
    ebur128_destroy(&state);
    return loudness;
}

// Largest absolute sample; 1.0 is full scale, so a peak at or above it means clipping.
double peakOf(const std::vector<float>& samples) {
    double peak = 0;
    for (const float s : samples)
        peak = std::max(peak, double(std::abs(s)));
    return peak;
}

// How the clip lines up with reference around atSample: the lag (in samples, searched
// ±kSearchSamples) at which the waveforms correlate best, and that correlation (Pearson's r,
// which the clip's gain does not change).
struct Match {
    int lagSamples = 0;
    // Starting at -1 means any lag that fits replaces it. If no lag keeps the clip inside the
    // reference, the result stays {0, -1} and the correlation check fails.
    double correlation = -1;
};

Match matchWaveform(const std::vector<float>& clip, const std::vector<float>& reference,
                    std::size_t atSample) {
    // 16000 / 50 = 320 samples on each side of atSample.
    constexpr int kSearchSamples = kCompareRateHz / 50; // 20 ms
    Match best;
    for (int lag = -kSearchSamples; lag <= kSearchSamples; ++lag) {
        const std::int64_t from = std::int64_t(atSample) + lag;
        // Lags that would place the clip before the reference's start or past its end are skipped,
        // not padded.
        if (from < 0 || std::size_t(from) + clip.size() > reference.size())
            continue;
        double ab = 0, aa = 0, bb = 0;
        for (std::size_t i = 0; i < clip.size(); ++i) {
            const double a = clip[i], b = reference[std::size_t(from) + i];
            ab += a * b, aa += a * a, bb += b * b;
        }
        // r is ab / sqrt(aa·bb), which a constant gain on the clip leaves unchanged. An all-zero
        // clip gives 0/0, a NaN that never compares greater, so best keeps -1.
        if (const double r = ab / std::sqrt(aa * bb); r > best.correlation)
            best = {lag, r};
    }
    return best;
}

// Any format other than Mp3 gets .opus.
const char* extensionOf(ClipFormat format) {
    return format == ClipFormat::Mp3 ? ".mp3" : ".opus";
}

// Only file names are kept, and they are sorted, so comparisons with an expected list do not
// depend on directory order.
std::vector<fs::path> filesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder))
        files.push_back(entry.path().filename());
    std::sort(files.begin(), files.end());
    return files;
}

// A minute of Allison's prompts read one after another: real speech, joined when the tests run.
class SentenceClipperTest : public ::testing::Test {
protected:
    // gst_init runs before the corpus check, so decode and runPipeline work in every test. With
    // the corpus missing the suite setup stops here, and SetUp skips each test.
    static void SetUpTestSuite() {
        gst_init(nullptr, nullptr);
        if (speechcorpus::missing())
            return;
        dir = std::make_unique<QTemporaryDir>();
        reading = speechcorpus::longReading(speechcorpus::Speaker::Allison, kReadingSeconds, kSeed);
        // The reading is written once into the suite's folder, and every test reads this WAV or
        // derives its own source from it.
        wav = fs::path(dir->path().toStdString()) / "reading.wav";
        speechcorpus::writeWav(wav, reading);
    }
    static void TearDownTestSuite() { dir.reset(); }

    // Each test gets a fresh output folder, so filesIn sees only what that test's cut left behind.
    void SetUp() override {
        if (const auto why = speechcorpus::missing())
            GTEST_SKIP() << *why;
        out = std::make_unique<QTemporaryDir>();
    }

    fs::path outPath(const std::string& name) const { return fs::path(out->path().toStdString()) / name; }
    QString outFile(const std::string& name) const { return QString::fromStdString(outPath(name).string()); }

    static inline std::unique_ptr<QTemporaryDir> dir;
    static inline Recording reading;
    static inline fs::path wav;
    std::unique_ptr<QTemporaryDir> out;
};

// The clip format to write, and whether the source is first re-encoded to MP3 before clipping.
struct LengthCase {
    ClipFormat format;
    bool mp3Source;
};

class SentenceClipperLengths : public SentenceClipperTest,
                               public ::testing::WithParamInterface<LengthCase> {};

// Clips from one file in one pass: near the start, overlapping it, and far in (past a gap the
// decoding seeks over); then one that the decoding seeks to from the start. Each decodes to its length within
// 20 ms, and its waveform is the source's at that spot, to the sample (at 16 kHz). The MP3 source is compared
// with its own decoding from the start, so a seek that landed elsewhere would show.
TEST_P(SentenceClipperLengths, EachClipIsItsPartOfTheSourceAndAsLongAsAsked) {
    const LengthCase param = GetParam();
    fs::path source = wav;
    // For an MP3 source, the WAV is resampled to 44.1 kHz and encoded with a Xing header. The
    // reference below is decoded from that MP3, so the encoder's delay and lossy changes appear on
    // both sides of the comparison.
    if (param.mp3Source) {
        source = outPath("source.mp3");
        runPipeline(
            "filesrc location=" + wav.string() +
            " ! wavparse ! audioconvert ! audioresample ! audio/x-raw,rate=44100 ! lamemp3enc ! xingmux ! "
            "filesink location=" +
            source.string());
    }
    const Decoded whole = decode(source);
    // The decoded source must be at least 59 s long, or every span below could fall off its end.
    ASSERT_GT(whole.lengthMs(), kReadingSeconds * 1000 - 1000);
    const std::size_t last = reading.startsMs.size() - 1;
    std::size_t late = 0; // the first sentence the decoding seeks to from the start
    // This finds the first sentence starting more than kSeekOverMs + 1 s in. Clipping it alone in
    // a second pass makes the clipper reach it by seeking from the start.
    while (reading.startsMs[late] < RangeDecoder::kSeekOverMs + 1000)
        ++late;
    // The gap between the late sentence and the last one must exceed twice kSeekOverMs. Pass one
    // jumps from sentence 1 to the last sentence, which then spans a gap the decoder seeks over.
    ASSERT_GT(reading.startsMs[last] - reading.endsMs[late], 2 * RangeDecoder::kSeekOverMs)
        << "no gap to seek over";
    using Spans = std::vector<std::pair<std::int64_t, std::int64_t>>;
    // Pass one uses a span around sentence 0, one overlapping it, one around the last sentence and
    // one lying inside it. Pass two asks only for the late sentence.
    const std::vector<Spans> passes = {
        {
            {reading.startsMs[0] - 200, reading.endsMs[0] + 300},
            {reading.startsMs[0] + 500, reading.endsMs[1] + 250}, // overlaps the first
            {reading.startsMs[last] - 250, reading.endsMs[last] + 150},
            {reading.startsMs[last] + 123, reading.startsMs[last] + 1877}, // within a sentence
        },
        {{reading.startsMs[late] - 170, reading.endsMs[late] + 230}},
    };
    for (std::size_t pass = 0; pass < passes.size(); ++pass) {
        const Spans& spans = passes[pass];
        std::vector<ClipRequest> requests;
        for (std::size_t i = 0; i < spans.size(); ++i)
            requests.push_back(
                {spans[i].first,
                 spans[i].second,
                 outFile(std::to_string(pass) + "-" + std::to_string(i) + extensionOf(param.format)),
                 {}});

        // A default stop token can never be stopped, so this cut always runs to its end.
        const std::vector<ClipOutcome> outcomes =
            SentenceClipper(param.format).cut(QString::fromStdString(source.string()), requests, {});

        ASSERT_EQ(outcomes.size(), requests.size());
        for (std::size_t i = 0; i < requests.size(); ++i) {
            SCOPED_TRACE("pass " + std::to_string(pass) + ", clip " + std::to_string(i));
            ASSERT_EQ(outcomes[i].status, ClipOutcome::Status::Written);
            const Decoded clip = decode(requests[i].output.toStdString());
            EXPECT_NEAR(clip.lengthMs(), double(spans[i].second - spans[i].first), kLengthToleranceMs);
            // The search is centred on the span's start converted to samples; a span starting at
            // 1234 ms looks at sample 19744.
            const Match match = matchWaveform(clip.samples, whole.samples,
                                              std::size_t(spans[i].first * kCompareRateHz / 1000));
            // Two samples at 16 kHz is 0.125 ms, and a correlation above 0.95 means it is the same
            // speech, not merely similar noise.
            EXPECT_LE(std::abs(match.lagSamples), 2) << "at " << match.correlation;
            EXPECT_GT(match.correlation, 0.95);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, SentenceClipperLengths,
                         ::testing::Values(LengthCase{ClipFormat::Mp3, false},
                                           LengthCase{ClipFormat::Opus, false},
                                           LengthCase{ClipFormat::Mp3, true}),
                         [](const auto& info) {
                             // Names are built from the format and the source, giving Mp3FromWav,
                             // OpusFromWav and Mp3FromMp3.
                             return std::string(info.param.format == ClipFormat::Mp3 ? "Mp3" : "Opus") +
                                    (info.param.mp3Source ? "FromMp3" : "FromWav");
                         });

class SentenceClipperFormats : public SentenceClipperTest,
                               public ::testing::WithParamInterface<ClipFormat> {};

// The tags come back as written, Chinese included; control characters from outside become spaces.
TEST_P(SentenceClipperFormats, TagsReadBack) {
    // The title has a newline inside it, which must read back as a space. The last field is the
    // track number, and the artist string is expected back as both artist and album artist.
    ClipRequest request{reading.startsMs[0],
                        reading.endsMs[0],
                        outFile(std::string("tagged") + extensionOf(GetParam())),
                        {QStringLiteral("你好，世界。\n第二行"), QStringLiteral("第三课：在商店"),
                         QStringLiteral("English Daily"), 42}};
    const auto outcomes =
        SentenceClipper(GetParam()).cut(QString::fromStdString(wav.string()), {request}, {});
    ASSERT_EQ(outcomes.at(0).status, ClipOutcome::Status::Written);
    const Decoded clip = decode(request.output.toStdString());
    EXPECT_EQ(clip.title, "你好，世界。 第二行");
    EXPECT_EQ(clip.album, "第三课：在商店");
    EXPECT_EQ(clip.artist, "English Daily");
    EXPECT_EQ(clip.albumArtist, "English Daily");
    EXPECT_EQ(clip.track, 42u);
}

// The same sentences, once as read and once 12 dB quieter, come out within 1 LU of each other,
// near the target unless their peaks held the gain back. Room tone between sentences is not
// lifted to speech loudness, and digital silence stays silent.
TEST_P(SentenceClipperFormats, LoudnessIsEvenedOutAndSilenceLeftAlone) {
    constexpr double kQuieterDb = 12;
    constexpr int kSilenceMs = 2000;
    Recording twice = reading;
    const std::size_t half = reading.samples.size();
    // 10^(-12/20) ≈ 0.251, so the second copy is the whole reading at about a quarter of its
    // amplitude.
    const auto factor = float(std::pow(10.0, -kQuieterDb / 20));
    for (std::size_t i = 0; i < half; ++i)
        twice.samples.push_back(reading.samples[i] * factor);
    // halfMs is the offset that moves a sentence's times from the first copy into the quieter one.
    const std::int64_t halfMs = std::int64_t(half) * 1000 / reading.rateHz;
    // Two seconds of digital zeros are appended after the quieter copy.
    twice.samples.resize(twice.samples.size() + std::size_t(kSilenceMs * reading.rateHz / 1000), 0.0f);
    const fs::path source = outPath("twice.wav");
    speechcorpus::writeWav(source, twice);

    std::vector<ClipRequest> requests;
    const std::vector<std::size_t> sentences = {0, 2, 3};
    // Each sentence is requested loud and then quiet, so outcome 2i is the loud copy and 2i+1 the
    // quiet one; 150 ms are kept on each side.
    for (const std::size_t s : sentences)
        for (const std::int64_t offset : {std::int64_t(0), halfMs})
            requests.push_back(
                {reading.startsMs[s] - 150 + offset,
                 reading.endsMs[s] + 150 + offset,
                 outFile(std::to_string(s) + "-" + std::to_string(offset) + extensionOf(GetParam())),
                 {}});
    // The widest gap between two sentences, room tone alone, and the silence after everything.
    std::size_t gap = 0;
    // The scan starts from the gap after sentence 0 and checks each later consecutive pair,
    // keeping the widest.
    for (std::size_t i = 1; i + 1 < reading.startsMs.size(); ++i)
        if (reading.startsMs[i + 1] - reading.endsMs[i] > reading.startsMs[gap + 1] - reading.endsMs[gap])
            gap = i;
    // 100 ms are trimmed off each side so that no speech onset or tail leaks into the room tone.
    const ClipRequest roomTone{reading.endsMs[gap] + 100,
                               reading.startsMs[gap + 1] - 100,
                               outFile(std::string("room") + extensionOf(GetParam())),
                               {}};
    // 2 * halfMs is where the quieter copy ends. Trimming 200 ms off each side leaves 1600 ms of
    // zeros.
    const ClipRequest silence{2 * halfMs + 200,
                              2 * halfMs + kSilenceMs - 200,
                              outFile(std::string("silence") + extensionOf(GetParam())),
                              {}};
    // Integrated loudness is measured over 400 ms blocks, so a shorter clip would give no reading
    // to gate.
    ASSERT_GE(roomTone.endMs - roomTone.startMs, 400) << "too short to be gated";
    requests.push_back(roomTone);
    requests.push_back(silence);

    const auto outcomes =
        SentenceClipper(GetParam()).cut(QString::fromStdString(source.string()), requests, {});

    for (std::size_t i = 0; i < sentences.size(); ++i) {
        SCOPED_TRACE("sentence " + std::to_string(sentences[i]));
        ASSERT_EQ(outcomes[2 * i].status, ClipOutcome::Status::Written);
        ASSERT_EQ(outcomes[2 * i + 1].status, ClipOutcome::Status::Written);
        // The quieter copy must receive the 12 dB that was taken off it, within 0.5 dB.
        EXPECT_NEAR(outcomes[2 * i + 1].gainDb - outcomes[2 * i].gainDb, kQuieterDb, 0.5);
        const Decoded loud = decode(requests[2 * i].output.toStdString());
        const Decoded quiet = decode(requests[2 * i + 1].output.toStdString());
        const double loudLufs = integratedLufs(loud.samples);
        EXPECT_NEAR(integratedLufs(quiet.samples), loudLufs, 1.0);
        // The loud copy must land at most 1 LU above the target and at most 6 LU below it. The
        // lower bound allows for gain that was held back by peaks.
        EXPECT_LT(loudLufs, LoudnessLeveller::kTargetLufs + 1.0);
        EXPECT_GT(loudLufs, LoudnessLeveller::kTargetLufs - 6.0);
        EXPECT_LT(peakOf(loud.samples), 1.0) << "clipped";
    }
    const ClipOutcome& room = outcomes[outcomes.size() - 2];
    ASSERT_EQ(room.status, ClipOutcome::Status::Written);
    // Room tone must receive no gain at all, and its reported loudness is printed if it does.
    EXPECT_EQ(room.gainDb, 0.0) << "room tone at " << room.loudnessLufs << " LUFS";
    EXPECT_LT(integratedLufs(decode(roomTone.output.toStdString()).samples),
              LoudnessLeveller::kQuietestLevelledLufs);
    ASSERT_EQ(outcomes.back().status, ClipOutcome::Status::Written);
    EXPECT_EQ(outcomes.back().gainDb, 0.0);
    // 1e-4 is -80 dBFS, so the zeros must stay silent after encoding and decoding.
    EXPECT_LT(peakOf(decode(silence.output.toStdString()).samples), 1e-4);
}

INSTANTIATE_TEST_SUITE_P(Formats, SentenceClipperFormats,
                         ::testing::Values(ClipFormat::Mp3, ClipFormat::Opus),
                         [](const auto& info) { return info.param == ClipFormat::Mp3 ? "Mp3" : "Opus"; });

// Requests outside the audio are clipped to it where some of them is inside, and refused
// otherwise; each says which.
TEST_F(SentenceClipperTest, RequestsOutsideTheAudioAreClippedOrRefused) {
    // The reading's length, computed the same way the clipper's bounds are checked.
    const std::int64_t lengthMs = std::int64_t(reading.samples.size()) * 1000 / reading.rateHz;
    // Before the start (clipped to 0), over the end (clipped to the length), wholly past the end,
    // zero length, backwards, and 1 ms over kMaxClipMs.
    const std::vector<ClipRequest> requests = {
        {-500, 1500, outFile("before.mp3"), {}},
        {lengthMs - 1000, lengthMs + 2000, outFile("over.mp3"), {}},
        {lengthMs + 10, lengthMs + 2000, outFile("after.mp3"), {}},
        {3000, 3000, outFile("empty.mp3"), {}},
        {3000, 2000, outFile("backwards.mp3"), {}},
        {1000, 1000 + SentenceClipper::kMaxClipMs + 1, outFile("long.mp3"), {}},
    };
    std::vector<std::size_t> reported;
    const auto outcomes = SentenceClipper(ClipFormat::Mp3)
                              .cut(QString::fromStdString(wav.string()), requests, {},
                                   [&](std::size_t done, std::size_t total) {
                                       EXPECT_EQ(total, requests.size());
                                       reported.push_back(done);
                                   });

    using Status = ClipOutcome::Status;
    ASSERT_EQ(outcomes.size(), requests.size());
    EXPECT_EQ(outcomes[0].status, Status::Written);
    EXPECT_EQ(outcomes[0].startMs, 0);
    EXPECT_NEAR(decode(requests[0].output.toStdString()).lengthMs(), 1500, kLengthToleranceMs);
    EXPECT_EQ(outcomes[1].status, Status::Written);
    EXPECT_NEAR(double(outcomes[1].endMs), double(lengthMs), 1);
    EXPECT_NEAR(decode(requests[1].output.toStdString()).lengthMs(), 1000, kLengthToleranceMs);
    EXPECT_EQ(outcomes[2].status, Status::PastEnd);
    EXPECT_EQ(outcomes[3].status, Status::EmptyRange);
    EXPECT_EQ(outcomes[4].status, Status::EmptyRange);
    EXPECT_EQ(outcomes[5].status, Status::TooLong);
    // Refused requests leave no file, and the two clipped ones are written under their own names.
    EXPECT_EQ(filesIn(out->path().toStdString()), (std::vector<fs::path>{"before.mp3", "over.mp3"}));
    ASSERT_FALSE(reported.empty());
    // Progress ends at the full count and never goes backwards, even though only two of the six
    // requests were written.
    EXPECT_EQ(reported.back(), requests.size());
    EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
}

// A file GStreamer cannot read and a folder that cannot be written to are errors the caller is
// told about, and leave nothing behind.
TEST_F(SentenceClipperTest, AnUndecodableFileOrAnUnwritableFolderIsAnError) {
    const fs::path notAudio = outPath("notes.mp3");
    // A file with an audio extension but text content, which GStreamer cannot decode.
    std::ofstream(notAudio) << "These are a learner's notes, not audio.\n";
    const fs::path clips = outPath("clips");
    fs::create_directory(clips);
    const QString clip = QString::fromStdString((clips / "a.mp3").string());
    // The undecodable source throws Error before anything is written into the clips folder.
    EXPECT_THROW(SentenceClipper(ClipFormat::Mp3)
                     .cut(QString::fromStdString(notAudio.string()), {{0, 1000, clip, {}}}, {}),
                 Error);
    EXPECT_TRUE(fs::is_empty(clips));

    // A file where the folder should be: root, which the tests may run as, writes anywhere else.
    const QString blocked = QString::fromStdString((notAudio / "a.mp3").string());
    // No directory can be created below a regular file, even by root. The ContentError must name
    // the file that blocks the path.
    try {
        SentenceClipper(ClipFormat::Mp3)
            .cut(QString::fromStdString(wav.string()), {{0, 1000, blocked, {}}}, {});
        ADD_FAILURE() << "wrote below a file";
    } catch (const ContentError& e) {
        EXPECT_NE(std::string(e.what()).find(notAudio.string()), std::string::npos) << e.what();
    }
    // Only the two entries the test itself made remain, so the failed cut left no partial clip.
    EXPECT_EQ(filesIn(out->path().toStdString()), (std::vector<fs::path>{"clips", "notes.mp3"}));
}

// A stop asked for once the first clip is written ends the export there: the clips done are
// whole, the rest are not reached, and no part file is left.
TEST_F(SentenceClipperTest, AStopLeavesWholeClipsAndNoPartFiles) {
    std::vector<ClipRequest> requests;
    for (std::size_t i = 0; i < 6; ++i)
        requests.push_back({reading.startsMs[i] - 100,
                            reading.endsMs[i] + 100,
                            outFile("s" + std::to_string(i) + ".opus"),
                            {}});
    std::stop_source stop;
    // Stop is requested from the first progress report, which the test expects only after the
    // first clip has been written.
    const auto outcomes = SentenceClipper(ClipFormat::Opus)
                              .cut(QString::fromStdString(wav.string()), requests, stop.get_token(),
                                   [&](std::size_t, std::size_t) { stop.request_stop(); });

    ASSERT_EQ(outcomes.size(), requests.size());
    EXPECT_EQ(outcomes[0].status, ClipOutcome::Status::Written);
    for (std::size_t i = 1; i < outcomes.size(); ++i)
        EXPECT_EQ(outcomes[i].status, ClipOutcome::Status::NotReached) << i;
    // Only the first clip exists, so no part file for the second was left behind.
    EXPECT_EQ(filesIn(out->path().toStdString()), std::vector<fs::path>{"s0.opus"});
    // The clip written before the stop must be whole: its decoded length must match its request
    // within 20 ms.
    EXPECT_NEAR(decode(requests[0].output.toStdString()).lengthMs(),
                double(requests[0].endMs - requests[0].startMs), kLengthToleranceMs);
}

} // namespace
} // namespace kb
