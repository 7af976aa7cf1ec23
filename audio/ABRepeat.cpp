#include "audio/ABRepeat.h"

#include "audio/MediaDevice.h"

namespace kb {

ABRepeat::ABRepeat(QObject* parent)
    : QObject(parent) {
    pollTimer_.setTimerType(Qt::PreciseTimer);
    pollTimer_.setInterval(checkIntervalMs);
    atBTimer_.setTimerType(Qt::PreciseTimer);
    atBTimer_.setSingleShot(true);
    connect(&pollTimer_, &QTimer::timeout, this, &ABRepeat::check);
    connect(&atBTimer_, &QTimer::timeout, this, &ABRepeat::check);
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
    device_ = nullptr;
    wasPlaying_ = false;
}

void ABRepeat::check() {
    if (!device_)
        return;
    const bool playing = device_->isPlaying();
    const bool ranIntoEnd = !playing && wasPlaying_ && device_->atEnd();
    wasPlaying_ = playing;
    if (!playing && !ranIntoEnd)
        return;

    const std::int64_t positionMs = device_->positionMs();
    const std::int64_t toBMs = bMs_ - positionMs;
    if (toBMs <= 0) {
        reachedB();
    } else if (toBMs < checkIntervalMs && !atBTimer_.isActive()) {
        atBTimer_.start(static_cast<int>(toBMs));
    }
}

// The one place a pass ends. A repeat count (stop repeating after N passes and play on past B)
// or a pause before each jump would decide here instead of always jumping at once.
void ABRepeat::reachedB() {
    atBTimer_.stop();
    device_->setPositionMs(aMs_);
    device_->play();
    wasPlaying_ = true;
    ++passCount_;
    emit jumpedBack(aMs_);
}

} // namespace kb
