#pragma once

#include "ui/Services.h"

#include <exception>
#include <utility>

namespace kb {

// The one place where a failing handler ends: its error goes to the default error box and
// the program carries on with the next event. Every slot, timer and start-up step of the
// windows runs through it, so no exception ever unwinds through Qt's event loop.
template <typename Fn> void runGuarded(MessagePresenter& boxes, Fn&& fn) noexcept {
    try {
        std::forward<Fn>(fn)();
    } catch (const std::exception& e) {
        boxes.error(QString::fromUtf8(e.what()));
    } catch (...) {
        boxes.error(QStringLiteral("Unknown error"));
    }
}

} // namespace kb
