#include "audio/ABRepeat.h"

#include "audio/AudioPlayer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kb {

ABRepeat::ABRepeat(QObject* parent)
    : QObject(parent) {
    pollTimer_.setTimerType(Qt::PreciseTimer);
    pollTimer_.setInterval(checkIntervalMs);
    atBTimer_.setTimerType(Qt::PreciseTimer);
    atBTimer_.setSingleShot(true);
    holdTimer_.setTimerType(Qt::PreciseTimer);
    holdTimer_.setSingleShot(true);
    connect(&pollTimer_, &QTimer::timeout, this, &ABRepeat::check);
    connect(&atBTimer_, &QTimer::timeout, this, &ABRepeat::check);
    connect(&holdTimer_, &QTimer::timeout, this, &ABRepeat::endHold);
}

bool ABRepeat::arm(AudioPlayer* player, std::int64_t aMs, std::int64_t bMs) {
    disarm();
    if (!player || bMs <= aMs)
        return false;
    player_ = player;
    aMs_ = aMs;
    bMs_ = bMs;
    passCount_ = 0;
    wasPlaying_ = false;
    pollTimer_.start();
    return true;
}

void ABRepeat::disarm() {
    pollTimer_.stop();
    atBTimer_.stop();
    holdTimer_.stop();
    player_ = nullptr;
    wasPlaying_ = false;
}

void ABRepeat::setPassLimit(int passes) {
    passLimit_ = std::max(passes, unlimitedPasses);
}

void ABRepeat::setHoldMs(int holdMs) {
    holdMs_ = std::max(holdMs, 0);
}

void ABRepeat::check() {
    if (!player_)
        return;
    const bool playing = player_->isPlaying();
    const bool ranIntoEnd = !playing && wasPlaying_ && player_->atEnd();
    wasPlaying_ = playing;
    if (!playing && !ranIntoEnd)
        return;

    const std::int64_t toBMs = bMs_ - player_->positionMs();
    // Positions are media time; at another rate B comes sooner or later on the wall clock.
    const double toBWallMs = double(toBMs) / player_->rate();
    if (toBMs <= 0) {
        reachedB();
    } else if (toBWallMs < checkIntervalMs && !atBTimer_.isActive()) {
        atBTimer_.start(static_cast<int>(std::lround(toBWallMs)));
    }
}

// The one place a pass ends: play on past B after the last pass, hold in silence, or jump back.
void ABRepeat::reachedB() {
    atBTimer_.stop();
    ++passCount_;
    if (passLimit_ != unlimitedPasses && passCount_ >= passLimit_) {
        disarm();
        emit finished();
        return;
    }
    if (holdMs_ == 0) {
        jumpBack();
        return;
    }
    // Stopped rather than paused: the window's pause toggles, and must not start the player here.
    pollTimer_.stop();
    if (player_->isPlaying())
        player_->stop();
    heldAtMs_ = player_->positionMs();
    holdTimer_.start(holdMs_);
    emit holding(holdMs_);
}

void ABRepeat::endHold() {
    if (!player_)
        return;
    // The window played or moved the player during the hold (a seek on the timeline): it keeps
    // it, and the repeat goes on watching from there.
    const bool leftAlone =
        !player_->isPlaying() && std::abs(player_->positionMs() - heldAtMs_) <= holdSlackMs;
    if (leftAlone)
        jumpBack();
    else
        wasPlaying_ = player_->isPlaying();
    pollTimer_.start();
}

bool ABRepeat::cancelHold() {
    if (!holdTimer_.isActive() || !player_)
        return false;
    holdTimer_.stop();
    player_->seek(aMs_);
    wasPlaying_ = false;
    pollTimer_.start();
    emit jumpedBack(aMs_);
    return true;
}

void ABRepeat::jumpBack() {
    player_->seek(aMs_);
    player_->play();
    wasPlaying_ = true;
    emit jumpedBack(aMs_);
}

} // namespace kb
