#include "audio/ABRepeat.h"

#include "audio/MediaDevice.h"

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

bool ABRepeat::arm(MediaDevice* device, std::int64_t aMs, std::int64_t bMs) {
    disarm();
    if (!device || bMs <= aMs)
        return false;
    device_ = device;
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
    device_ = nullptr;
    wasPlaying_ = false;
}

void ABRepeat::setPassLimit(int passes) {
    passLimit_ = std::max(passes, unlimitedPasses);
}

void ABRepeat::setHoldMs(int holdMs) {
    holdMs_ = std::max(holdMs, 0);
}

void ABRepeat::check() {
    if (!device_)
        return;
    const bool playing = device_->isPlaying();
    const bool ranIntoEnd = !playing && wasPlaying_ && device_->atEnd();
    wasPlaying_ = playing;
    if (!playing && !ranIntoEnd)
        return;

    const std::int64_t toBMs = bMs_ - device_->positionMs();
    // Positions are media time; at another rate B comes sooner or later on the wall clock.
    const double toBWallMs = double(toBMs) / device_->rate();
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
    // Stopped rather than paused: the window's pause toggles, and must not start the device here.
    pollTimer_.stop();
    if (device_->isPlaying())
        device_->stop();
    heldAtMs_ = device_->positionMs();
    holdTimer_.start(holdMs_);
    emit holding(holdMs_);
}

void ABRepeat::endHold() {
    if (!device_)
        return;
    // The window played or moved the device during the hold (a seek on the timeline): it keeps
    // it, and the repeat goes on watching from there.
    const bool leftAlone =
        !device_->isPlaying() && std::abs(device_->positionMs() - heldAtMs_) <= holdSlackMs;
    if (leftAlone)
        jumpBack();
    else
        wasPlaying_ = device_->isPlaying();
    pollTimer_.start();
}

bool ABRepeat::cancelHold() {
    if (!holdTimer_.isActive())
        return false;
    holdTimer_.stop();
    device_->setPositionMs(aMs_);
    wasPlaying_ = false;
    pollTimer_.start();
    emit jumpedBack(aMs_);
    return true;
}

void ABRepeat::jumpBack() {
    device_->setPositionMs(aMs_);
    device_->play();
    wasPlaying_ = true;
    emit jumpedBack(aMs_);
}

} // namespace kb
