#include "audio/MediaDevice.h"

#include "common/Error.h"

#include <cstdio>
#include <string>

namespace kb {

void MediaDevice::setRate(double rate) {
    // Written so that NaN fails the test too.
    if (!(rate >= minRate && rate <= maxRate)) {
        char text[96];
        std::snprintf(text, sizeof text, "Playback rate %g is outside %g to %g", rate, minRate, maxRate);
        throw Error(text);
    }
    if (rate == rate_)
        return; // the window may set the same speed again with every file; no need to re-seek
    rate_ = rate;
    applyRate();
}

} // namespace kb
