#pragma once

#include "audio/AudioOrigin.h"

#include <functional>
#include <stop_token>
#include <string_view>

#include <QString>

typedef struct _GstSample GstSample;

namespace kb {

// Decodes an audio file with uridecodebin into an appsink, through conversion (the elements
// and caps between them, e.g. "audioconvert ! audio/x-raw,format=S16LE"). onSample gets every
// decoded sample on the sink's streaming thread, so the caller adds up what it needs as the
// samples come. progress gets the share done (0 to 1) now and then, on the calling thread.
// Returns at the end of the file or soon after a stop is asked for; throws AudioError when the
// file cannot be decoded. Nothing touches onSample after it returns.
void decodeFile(const QString& path, std::string_view conversion, std::stop_token stop, AudioOrigin origin,
                const std::function<void(GstSample*)>& onSample,
                const std::function<void(double)>& progress = {});

} // namespace kb
