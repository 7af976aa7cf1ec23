#pragma once

#include "content/HttpClientOptions.h"

#include <QObject>
#include <QString>

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

namespace kb {

class HttpClient;
class TlsContext;

// One HTTP client on a thread of its own, so the window never waits on the network. Jobs run
// one after another on that thread; what a job finds out comes back on the thread that owns
// the worker, through queued calls. Destroying the worker cancels the running job, drops the
// waiting ones and joins the thread; no call arrives after that.
class NetworkWorker : public QObject {
    Q_OBJECT
public:
    using Job = std::function<void(HttpClient& client)>;
    // Runs on the owner's thread after the job; `failure` is what the job threw, or null.
    using Done = std::function<void(std::exception_ptr failure)>;

    NetworkWorker(const HttpClientOptions& options, std::shared_ptr<const TlsContext> tls,
                  QObject* parent = nullptr);
    ~NetworkWorker() override;

    void post(Job job, Done done);
    // Every job posted so far ends as a cancellation: the running one's request at once, the
    // waiting ones' as soon as they ask the network. Their Done is still called.
    void cancelAll();
    // From inside a job: runs `call` on the owner's thread (progress news, for instance).
    void deliver(std::function<void()> call);
    // A job runs or waits, or its Done has not been called yet.
    bool busy() const { return m_unfinished > 0; }

    // Whether a Done's failure is a request that was cancelled.
    static bool wasCancelled(std::exception_ptr failure);

private:
    struct Task {
        Job job;
        Done done;
        std::stop_source stop;
    };
    void run(std::stop_token stop);

    HttpClientOptions m_options;
    std::shared_ptr<const TlsContext> m_tls;
    std::unique_ptr<HttpClient> m_client; // made with the first job
    std::mutex m_mutex;
    std::condition_variable_any m_wake;
    std::deque<Task> m_queue;
    std::stop_source m_runningStop; // the running job's
    int m_unfinished = 0;           // owner thread only
    std::jthread m_thread;          // last: it uses everything above
};

} // namespace kb
