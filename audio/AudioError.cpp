/*
 * Turns GStreamer failures into AudioError values. fromGStreamer parses a bus error message, picks
 * a Kind from the error's domain and code through kindOf, and keeps GStreamer's text and debug
 * detail for the log. notBuilt does the same for a pipeline description that could not be parsed,
 * pulling a missing element's name out of the message. fromGStreamer frees the GLib error and
 * debug string it parsed before returning.
 */
#include "audio/AudioError.h"

#include <string_view>

#include <gst/gst.h>

namespace kb {

namespace {

AudioError::Kind kindOf(const GError* error, std::string_view debug) {
    using Kind = AudioError::Kind;
    // With no GError there is nothing to tell the cause by, so it counts as a general failure.
    if (!error)
        return Kind::PipelineFailed;
    // decodebin has no decoder for the stream: not one on this machine, or none the program
    // takes from where the file came.
    if (error->domain == GST_CORE_ERROR && error->code == GST_CORE_ERROR_MISSING_PLUGIN)
        return Kind::UnsupportedFormat;
    // Missing, unopenable, unreadable or unauthorised sources are the file's fault; any other
    // resource code falls through to PipelineFailed.
    if (error->domain == GST_RESOURCE_ERROR) {
        switch (error->code) {
        case GST_RESOURCE_ERROR_NOT_FOUND:
        case GST_RESOURCE_ERROR_OPEN_READ:
        case GST_RESOURCE_ERROR_OPEN_READ_WRITE:
        case GST_RESOURCE_ERROR_READ:
        case GST_RESOURCE_ERROR_NOT_AUTHORIZED:
            return Kind::FileUnreadable;
        default:
            return Kind::PipelineFailed;
        }
    }
    if (error->domain == GST_STREAM_ERROR) {
        switch (error->code) {
        case GST_STREAM_ERROR_CODEC_NOT_FOUND:
        case GST_STREAM_ERROR_TYPE_NOT_FOUND:
        case GST_STREAM_ERROR_WRONG_TYPE:
        case GST_STREAM_ERROR_NOT_IMPLEMENTED:
            return Kind::UnsupportedFormat;
        case GST_STREAM_ERROR_DECODE:
        case GST_STREAM_ERROR_DEMUX:
        case GST_STREAM_ERROR_FORMAT:
        case GST_STREAM_ERROR_DECRYPT:
        case GST_STREAM_ERROR_DECRYPT_NOKEY:
            return Kind::Damaged;
        // Only the debug text tells this case apart: without "not-linked" in it, a generic stream
        // failure stays PipelineFailed.
        case GST_STREAM_ERROR_FAILED:
            // A demuxer whose streams found no taker: a file with pictures or video only.
            return debug.find("not-linked") != std::string_view::npos ? Kind::NoAudioStream
                                                                      : Kind::PipelineFailed;
        default:
            return Kind::PipelineFailed;
        }
    }
    return Kind::PipelineFailed;
}

} // namespace

AudioError AudioError::fromGStreamer(GstMessage* message, const std::string& path) {
    GError* error = nullptr;
    gchar* debug = nullptr;
    gst_message_parse_error(message, &error, &debug);
    const std::string text = error && error->message ? error->message : "unknown error";
    // A message with no source object is logged as coming from "?".
    const std::string from = GST_MESSAGE_SRC(message) ? GST_OBJECT_NAME(GST_MESSAGE_SRC(message)) : "?";
    const Kind kind = kindOf(error, debug ? debug : "");
    // For example "GStreamer error from src on a.mp3: text", with " (debug)" appended when there
    // is debug text; an empty path drops the " on" part.
    std::string logText = "GStreamer error from " + from + (path.empty() ? "" : " on " + path) + ": " + text;
    if (debug)
        logText += std::string(" (") + debug + ")";
    if (error)
        g_error_free(error);
    g_free(debug);
    return AudioError(kind, logText, path, text);
}

AudioError AudioError::notBuilt(const GError* error, const std::string& description) {
    const std::string text = error && error->message ? error->message : "unknown error";
    const std::string logText = "GStreamer cannot build \"" + description + "\": " + text;
    if (!error || error->domain != GST_PARSE_ERROR || error->code != GST_PARSE_ERROR_NO_SUCH_ELEMENT)
        return AudioError(Kind::PipelineFailed, logText, {}, text);
    // GStreamer names the element in quotes: no element "lamemp3enc".
    std::string element = description;
    // For the text no element "lamemp3enc", open is 11 and close is 22, so substr(12, 10) gives
    // lamemp3enc; without two quotes the whole description stays the detail.
    if (const auto open = text.find('"'), close = text.rfind('"'); open != std::string::npos && close > open)
        element = text.substr(open + 1, close - open - 1);
    return AudioError(Kind::ElementMissing, logText, {}, element);
}

} // namespace kb
