#pragma once

#include "content/ContentError.h"
#include "ui/ErrorText.h"
#include "ui/Services.h"

#include <exception>
#include <utility>

namespace kb {

// What a failure says, for the learner: content/'s failures worded here, any other error's
// own text.
inline QString exceptionText(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const ContentError& e) {
        return ErrorText::of(e);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

// The one place where a failing handler ends: its error goes to the default error box and
// the program carries on with the next event. Every slot, timer and start-up step of the
// windows runs through it, so no exception ever unwinds through Qt's event loop.
template <typename Fn> void runGuarded(MessagePresenter& boxes, Fn&& fn) noexcept {
    try {
        std::forward<Fn>(fn)();
    } catch (...) {
        boxes.error(exceptionText(std::current_exception()));
    }
}

} // namespace kb
