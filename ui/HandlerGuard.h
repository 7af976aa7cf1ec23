#pragma once

#include "audio/AudioError.h"
#include "content/ContentError.h"
#include "content/HttpError.h"
#include "ui/ErrorText.h"
#include "ui/Services.h"

#include <exception>
#include <utility>

namespace kb {

// Where a failure's text is going.
enum class FailureText {
    // Into a sentence of the window's ("无法打开这篇文章：%1") or the status line: every
    // failure worded in the learner's language.
    Worded,
    // Alone into an error box: a failed request keeps the text the program has always shown
    // there ("Connect timed out.", the answer's status line); everything else as Worded.
    Box,
    // Into the log: the failure's own line, with GStreamer's, libcurl's or the system's words.
    Log,
};

// What a failure says. The one place where an exception becomes text: content/'s and audio/'s
// failures and failed requests are worded in ErrorText, any other error keeps its own text.
inline QString exceptionText(std::exception_ptr failure, FailureText use = FailureText::Worded) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        if (use == FailureText::Log)
            return QString::fromUtf8(e.what());
        try {
            throw;
        } catch (const ContentError& e) {
            return ErrorText::of(e);
        } catch (const AudioError& e) {
            return ErrorText::of(e);
        } catch (const HttpError& e) {
            return use == FailureText::Box ? QString::fromUtf8(e.what()) : ErrorText::of(e);
        } catch (const std::exception& e) {
            return QString::fromUtf8(e.what());
        }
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
        boxes.error(exceptionText(std::current_exception(), FailureText::Box));
    }
}

} // namespace kb
