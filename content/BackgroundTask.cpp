/*
 * Gives one body its own thread, plus sleeps and a retry loop that end on a stop: retryUntilDone
 * calls attempt, logs a thrown std::exception, pauses through waitFor for as long as RetryBackoff
 * says, and tries again.
 */
#include "content/BackgroundTask.h"

#include "common/LogLine.h"

#include <condition_variable>
#include <mutex>
#include <string>

namespace kb {

BackgroundTask::~BackgroundTask() {
    // The stop is asked for first, so a body that watches the token can end before join waits for
    // it.
    requestStop();
    join();
}

void BackgroundTask::start(std::function<void()> body) {
    thread_ = std::thread(std::move(body));
}

void BackgroundTask::join() {
    if (thread_.joinable())
        thread_.join();
}

bool BackgroundTask::waitFor(std::chrono::milliseconds duration) const {
    std::mutex mutex;
    std::condition_variable_any wakeUp;
    std::unique_lock lock(mutex);
    const std::stop_token token = stop_.get_token();
    // The predicate never holds, so only the timeout or a stop ends the wait; the mutex is local
    // and guards nothing shared.
    wakeUp.wait_for(lock, token, duration, [] { return false; });
    return !token.stop_requested();
}

void BackgroundTask::retryUntilDone(const std::function<void()>& attempt, std::chrono::milliseconds retryBase,
                                    std::string_view failureNote, const AttemptFailed& attemptFailed) const {
    RetryBackoff backoff(retryBase);
    while (!stopRequested()) {
        std::exception_ptr failure;
        try {
            attempt();
            return;
        } catch (const std::exception& e) {
            // A failure once a stop is asked for is neither logged nor passed to attemptFailed.
            if (stopRequested())
                return;
            logLine(std::string(failureNote) + ": " + e.what());
            failure = std::current_exception();
        }
        const std::chrono::milliseconds pause = backoff.next();
        if (attemptFailed)
            attemptFailed(failure, pause);
        if (!waitFor(pause))
            return;
    }
}

std::chrono::milliseconds RetryBackoff::next() {
    const std::chrono::milliseconds now = next_;
    // With base 1000 the pauses run 1000, 2000, 4000 up to 32000, then 60000 from there on; a base
    // above the ceiling never grows.
    next_ = std::min(next_ * 2, std::max(kCeiling, base_));
    return now;
}

} // namespace kb
