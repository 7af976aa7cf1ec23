/*
 * Runs network jobs one at a time on a thread started with the first post, and hands their results
 * back to the owner's thread. post appends a task with its own stop source under the mutex and
 * wakes the thread. run takes the front task, makes its stop source the running one, points the
 * client's stop token at it, runs the job unlocked and delivers Done through a queued call.
 * m_unfinished lives on the owner's thread: post raises it and the delivered call lowers it.
 */
#include "ui/NetworkWorker.h"

#include "content/HttpClient.h"
#include "content/HttpError.h"

namespace kb {

NetworkWorker::NetworkWorker(const HttpClientOptions& options, std::shared_ptr<const TlsContext> tls,
                             QObject* parent)
    : QObject(parent)
    , m_options(options)
    , m_tls(std::move(tls)) {}

NetworkWorker::~NetworkWorker() {
    {
        // The queue is emptied and the running job told to stop before the join, so the join waits
        // only for the current job to wind down.
        std::lock_guard lock(m_mutex);
        m_queue.clear();
        m_runningStop.request_stop();
    }
    if (!m_thread.joinable())
        return; // never asked for anything
    // The stop request ends the wait in run, which then returns.
    m_thread.request_stop();
    m_wake.notify_all();
    m_thread.join();
}

void NetworkWorker::post(Job job, Done done) {
    // The client and its thread come with the first job: most runs of the window never download,
    // and none needs them before it shows.
    if (!m_thread.joinable()) {
        m_client = std::make_unique<HttpClient>(m_options);
        m_client->setTls(m_tls);
        m_thread = std::jthread([this](std::stop_token stop) { run(std::move(stop)); });
    }
    ++m_unfinished;
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back({std::move(job), std::move(done), std::stop_source()});
    }
    m_wake.notify_one();
}

void NetworkWorker::cancelAll() {
    std::lock_guard lock(m_mutex);
    m_runningStop.request_stop();
    for (Task& task : m_queue)
        task.stop.request_stop();
}

void NetworkWorker::deliver(std::function<void()> call) {
    QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

void NetworkWorker::run(std::stop_token stop) {
    for (;;) {
        Task task;
        {
            std::unique_lock lock(m_mutex);
            if (!m_wake.wait(lock, stop, [this] { return !m_queue.empty(); }))
                return;
            task = std::move(m_queue.front());
            m_queue.pop_front();
            // Set under the lock, so cancelAll always stops the job actually running.
            m_runningStop = task.stop;
            m_client->setStopToken(m_runningStop.get_token());
        }
        std::exception_ptr failure;
        try {
            task.job(*m_client);
        } catch (...) {
            // Anything the job throws is carried to Done rather than ending the thread.
            failure = std::current_exception();
        }
        deliver([this, done = std::move(task.done), failure] {
            --m_unfinished;
            if (done)
                done(failure);
        });
    }
}

bool NetworkWorker::wasCancelled(std::exception_ptr failure) {
    // Rethrowing is how an exception_ptr is inspected; anything but an HttpError counts as not
    // cancelled.
    try {
        std::rethrow_exception(failure);
    } catch (const HttpError& e) {
        return e.cancelled();
    } catch (...) {
        return false;
    }
}

} // namespace kb
