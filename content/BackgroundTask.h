#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <stop_token>
#include <string_view>
#include <thread>

namespace kb {

// A thread that is made first and started later, can be asked to stop at any time, and is
// joined when it goes. Its waits end as soon as a stop is asked for.
class BackgroundTask {
public:
    BackgroundTask() = default;
    ~BackgroundTask();
    BackgroundTask(const BackgroundTask&) = delete;
    BackgroundTask& operator=(const BackgroundTask&) = delete;

    // Given to clients made before the thread starts, so a stop also ends their waits.
    std::stop_token stopToken() const { return stop_.get_token(); }
    void start(std::function<void()> body);
    void requestStop() { stop_.request_stop(); }
    void join();
    bool stopRequested() const { return stop_.stop_requested(); }

    // Sleeps, or less when a stop is asked for; returns false then.
    bool waitFor(std::chrono::milliseconds duration) const;

    // What failed and how long the pause before the next attempt is.
    using AttemptFailed = std::function<void(std::exception_ptr failure, std::chrono::milliseconds retryIn)>;
    // Runs attempt until it returns without throwing or a stop is asked for, pausing between
    // failures as RetryBackoff says; each failure is logged with failureNote and told to
    // attemptFailed (on this thread, before the pause; not once a stop is asked for).
    void retryUntilDone(const std::function<void()>& attempt, std::chrono::milliseconds retryBase,
                        std::string_view failureNote, const AttemptFailed& attemptFailed = {}) const;

private:
    std::stop_source stop_;
    std::thread thread_;
};

// Delays between failed attempts: the base, doubling up to a ceiling.
class RetryBackoff {
public:
    static constexpr std::chrono::milliseconds kDefaultBase{1000};
    static constexpr std::chrono::milliseconds kCeiling{60000};

    explicit RetryBackoff(std::chrono::milliseconds base = kDefaultBase)
        : base_(base)
        , next_(base) {}
    std::chrono::milliseconds next();

private:
    std::chrono::milliseconds base_;
    std::chrono::milliseconds next_;
};

} // namespace kb
