#include "audio/AudioOrigin.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include <gst/gst.h>

namespace kb {

namespace {

// The elements the listed formats need, whichever of them this machine has: tags (ID3, APE),
// containers (WAV, Ogg, MP4) and the parsers and decoders of MP3, Vorbis, Opus, FLAC and AAC.
constexpr std::string_view kListedFormatElements[] = {
    "id3demux",       "apedemux",  "wavparse",    "oggdemux",  "qtdemux",   "mpegaudioparse",
    "mpg123audiodec", "avdec_mp3", "vorbisparse", "vorbisdec", "opusparse", "opusdec",
    "flacparse",      "flacdec",   "aacparse",    "avdec_aac", "faad",      "fdkaacdec",
};

bool isListed(GstElementFactory* factory) {
    const std::string_view name = gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory));
    return std::find(std::begin(kListedFormatElements), std::end(kListedFormatElements), name) !=
           std::end(kListedFormatElements);
}

// decodebin's answers to "autoplug-select" (GstAutoplugSelectResult, which is not in the
// installed headers).
constexpr int kSelectTry = 0;
constexpr int kSelectSkip = 2;

// Other handlers (playbin's own) run first; this one only ever turns a choice down.
int selectListed(GstElement*, GstPad*, GstCaps*, GstElementFactory* factory, gpointer origin) {
    if (static_cast<const std::atomic<AudioOrigin>*>(origin)->load() == AudioOrigin::Server &&
        gst_element_factory_list_is_type(factory, GST_ELEMENT_FACTORY_TYPE_DECODABLE) && !isListed(factory))
        return kSelectSkip;
    return kSelectTry;
}

} // namespace

void limitDecoders(GstElement* uriDecodeBin, const std::atomic<AudioOrigin>& origin) {
    g_signal_connect(uriDecodeBin, "autoplug-select", G_CALLBACK(selectListed),
                     const_cast<std::atomic<AudioOrigin>*>(&origin));
}

bool isUriDecodeBin(GstElement* element) {
    GstElementFactory* factory = gst_element_get_factory(element);
    return factory &&
           std::string_view(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory))) == "uridecodebin";
}

} // namespace kb
