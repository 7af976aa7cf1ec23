#pragma once

namespace kb {

// Where the practice stands: the audio to fetch or being fetched, or the player's state. What
// the Play button reads for each is the player panel's business.
enum class PlayState {
    Idle,         // a file is ready, or the player stopped
    Playing,
    Paused,
    NeedDownload, // the audio is not on disk yet
    Downloading,
    Repositioned, // the timeline was moved while not playing
};

} // namespace kb
