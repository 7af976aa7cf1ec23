#pragma once

#include "WavFixture.h"
#include "audio/AudioPlayer.h"

#include <string>

namespace kb::test {

// A hold is wall-clock silence, timed from the word that it starts to the play after it. Cut
// short is the player's fault; on a loaded machine the event loop may also run late, so later is
// let by.
constexpr double holdEarlyToleranceMs = 20;
constexpr double holdLateToleranceMs = 250;

// Opens `path` and runs the event loop until the player is ready to play; false when it ended up
// anywhere else (an error closed it) or was still opening after `timeoutMs`.
inline bool openAndWait(AudioPlayer& player, const std::string& path, int timeoutMs = 10000) {
    player.open(QString::fromStdString(path));
    waitFor([&] { return player.state() != AudioPlayer::State::Opening; }, timeoutMs);
    return player.state() == AudioPlayer::State::Stopped;
}

} // namespace kb::test
