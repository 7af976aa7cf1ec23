/*
 * std::call_once makes concurrent first callers wait until gst_init finishes.
 */
#include "audio/GStreamerInit.h"

#include <mutex>

#include <gst/gst.h>

namespace kb {

void initGStreamer() {
    static std::once_flag once;
    std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

} // namespace kb
