#pragma once

namespace kb {

// Starts GStreamer once per process, from whichever thread first needs it: the player, the
// analysis and the clip maker all call it before they build a pipeline.
void initGStreamer();

} // namespace kb
