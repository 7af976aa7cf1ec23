/*
 * Encodes one clip that is held in memory. The constructor builds the pipeline for the format,
 * sets the raw-audio caps on the appsrc and the tags on the element named "tagger", then pushes
 * every sample as a single buffer followed by end-of-stream. finish() then drains the appsink
 * until it reaches end-of-stream, an error or a stop. The Pipeline struct keeps the pipeline, the
 * sink and the bus alive between these two calls. For MP3, finish() also adds the gapless header
 * using the stored sample count.
 */
#include "audio/ClipEncoder.h"

#include "audio/AudioError.h"
#include "audio/GStreamerInit.h"
#include "audio/Mp3GaplessInfo.h"

#include <memory>
#include <optional>

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

namespace kb {

namespace {

// rateHz returns these rates, and the caps at the appsrc declare the samples to arrive at them.
constexpr int kMp3RateHz = 22050;
constexpr int kOpusRateHz = 24000;
// How often the encoding is checked for a stop and for errors.
constexpr GstClockTime kPollInterval = 50 * GST_MSECOND;

// The bitrates are set here, in the descriptions: 64 kbit/s for MP3, 32 kbit/s for Opus.
constexpr const char* kMp3Pipeline =
    "appsrc name=source format=time ! audioconvert dithering=none ! "
    "lamemp3enc target=bitrate cbr=true bitrate=64 mono=true ! id3v2mux name=tagger ! "
    "appsink name=sink sync=false enable-last-sample=false";
// opusenc is named "tagger" as well, so the single lookup in the constructor finds the tag setter
// in both pipelines: id3v2mux for MP3 and the encoder for Opus.
constexpr const char* kOpusPipeline = "appsrc name=source format=time ! audioconvert dithering=none ! "
                                      "opusenc name=tagger bitrate=32000 complexity=5 ! oggmux ! "
                                      "appsink name=sink sync=false enable-last-sample=false";

// Drops one reference. It fits gst_bin_get_by_name and gst_element_get_bus, since both hand back a
// reference of their own.
struct Unref {
    void operator()(gpointer object) const { gst_object_unref(object); }
};
using Element = std::unique_ptr<GstElement, Unref>;

// Control characters (line breaks among them) become spaces, runs of spaces one, and an over-long
// text is cut where a character ends.
std::string plainTag(const QString& text) {
    QString plain;
    plain.reserve(text.size());
    for (const QChar c : text)
        plain += c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
                         c == QChar::ParagraphSeparator
                     ? QChar(u' ')
                     : c;
    // simplified() also trims both ends, so text made only of control characters ends up empty.
    plain = plain.simplified();
    if (plain.size() > ClipEncoder::kMaxTagCharacters) {
        plain.truncate(ClipEncoder::kMaxTagCharacters);
        // Cutting at 1000 can split a surrogate pair; a lone high half left at the end is removed,
        // which leaves 999 characters.
        if (plain.back().isHighSurrogate())
            plain.chop(1);
    }
    return plain.toStdString();
}

void setTags(GstElement* tagger, const ClipTags& tags) {
    GstTagList* list = gst_tag_list_new_empty();
    const auto add = [list](const char* tag, const QString& text) {
        // A value that is empty after cleaning adds no tag at all, rather than an empty one.
        if (const std::string value = plainTag(text); !value.empty())
            gst_tag_list_add(list, GST_TAG_MERGE_REPLACE, tag, value.c_str(), nullptr);
    };
    add(GST_TAG_TITLE, tags.title);
    add(GST_TAG_ALBUM, tags.album);
    add(GST_TAG_ARTIST, tags.artist);
    add(GST_TAG_ALBUM_ARTIST, tags.artist);
    // A track number of 0 or less writes no track tag.
    if (tags.trackNumber > 0)
        gst_tag_list_add(list, GST_TAG_MERGE_REPLACE, GST_TAG_TRACK_NUMBER, guint(tags.trackNumber), nullptr);
    gst_tag_setter_merge_tags(GST_TAG_SETTER(tagger), list, GST_TAG_MERGE_REPLACE);
    gst_tag_list_unref(list);
}

} // namespace

int ClipEncoder::rateHz(ClipFormat format) {
    return format == ClipFormat::Mp3 ? kMp3RateHz : kOpusRateHz;
}

struct ClipEncoder::Pipeline {
    ClipFormat format = ClipFormat::Mp3;
    std::uint64_t sampleCount = 0;
    Element pipeline;
    Element sink;
    std::unique_ptr<GstBus, Unref> bus;
};

ClipEncoder::ClipEncoder(ClipFormat format, std::vector<float> samples, const ClipTags& tags)
    : m_pipeline(std::make_unique<Pipeline>()) {
    initGStreamer();
    // Checked before anything is built, because a zero-length buffer would have nothing to encode.
    if (samples.empty())
        throw AudioError(AudioError::Kind::EmptyClip, "an empty clip cannot be encoded");
    Pipeline& p = *m_pipeline;
    p.format = format;
    p.sampleCount = samples.size();
    GError* error = nullptr;
    const char* description = format == ClipFormat::Mp3 ? kMp3Pipeline : kOpusPipeline;
    p.pipeline.reset(gst_parse_launch(description, &error));
    if (error) {
        // The failure is built while the GError is still alive, because it reads from it before
        // the error is freed.
        const AudioError failure = AudioError::notBuilt(error, description);
        g_error_free(error);
        throw failure;
    }
    Element source(gst_bin_get_by_name(GST_BIN(p.pipeline.get()), "source"));
    Element tagger(gst_bin_get_by_name(GST_BIN(p.pipeline.get()), "tagger"));
    p.sink.reset(gst_bin_get_by_name(GST_BIN(p.pipeline.get()), "sink"));
    p.bus.reset(gst_element_get_bus(p.pipeline.get()));
    const int rate = rateHz(format);
    GstCaps* caps =
        gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "F32LE", "layout", G_TYPE_STRING,
                            "interleaved", "channels", G_TYPE_INT, 1, "rate", G_TYPE_INT, rate, nullptr);
    gst_app_src_set_caps(GST_APP_SRC(source.get()), caps);
    gst_caps_unref(caps);
    setTags(tagger.get(), tags);

    // The buffer keeps the samples themselves, without a copy.
    auto* held = new std::vector<float>(std::move(samples));
    GstBuffer* buffer = gst_buffer_new_wrapped_full(
        GstMemoryFlags(0), held->data(), held->size() * sizeof(float), 0, held->size() * sizeof(float), held,
        [](gpointer data) { delete static_cast<std::vector<float>*>(data); });
    GST_BUFFER_PTS(buffer) = 0;
    // For example, 22050 samples at 22050 Hz gives one second; the scaling avoids overflowing 64
    // bits.
    GST_BUFFER_DURATION(buffer) = gst_util_uint64_scale(p.sampleCount, GST_SECOND, guint64(rate));
    // The appsrc takes ownership of the pushed buffer, and end-of-stream makes the encoder flush
    // its last frames.
    gst_element_set_state(p.pipeline.get(), GST_STATE_PLAYING);
    gst_app_src_push_buffer(GST_APP_SRC(source.get()), buffer);
    gst_app_src_end_of_stream(GST_APP_SRC(source.get()));
}

ClipEncoder::~ClipEncoder() {
    if (m_pipeline->pipeline)
        gst_element_set_state(m_pipeline->pipeline.get(), GST_STATE_NULL);
}

std::string ClipEncoder::finish(std::stop_token stop) {
    Pipeline& p = *m_pipeline;
    std::string bytes;
    std::optional<AudioError> failure;
    while (!stop.stop_requested()) {
        // Each pull waits up to kPollInterval, so a stop is noticed within about 50 ms.
        if (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(p.sink.get()), kPollInterval)) {
            GstMapInfo map;
            if (GstBuffer* out = gst_sample_get_buffer(sample);
                out && gst_buffer_map(out, &map, GST_MAP_READ)) {
                bytes.append(reinterpret_cast<const char*>(map.data), map.size);
                gst_buffer_unmap(out, &map);
            }
            gst_sample_unref(sample);
            continue;
        }
        // No sample arrived and the sink has reached end-of-stream, so everything has been
        // collected.
        if (gst_app_sink_is_eos(GST_APP_SINK(p.sink.get())))
            break;
        // Only error messages are taken from the bus; other messages are left in place.
        if (GstMessage* message = gst_bus_pop_filtered(p.bus.get(), GST_MESSAGE_ERROR)) {
            failure = AudioError::fromGStreamer(message, {});
            gst_message_unref(message);
            break;
        }
    }
    // The pipeline is stopped on every way out, including before a throw.
    gst_element_set_state(p.pipeline.get(), GST_STATE_NULL);
    if (failure)
        throw *failure;
    // The stop check comes after the loop, so a stop that arrives once the bytes are complete
    // still returns "".
    if (stop.stop_requested())
        return {};
    if (p.format == ClipFormat::Mp3)
        bytes = Mp3GaplessInfo::insert(std::move(bytes), p.sampleCount);
    return bytes;
}

} // namespace kb
