/*
 * Runs one download at a time through a NetworkWorker: start() posts a job that fetches into a
 * ResumableDownload and hands each piece of news back through deliver(), where the controller's
 * counters change and signals go out. Byte counts are thinned to one report per 50 ms inside the
 * job, and the speed timer, started by the first report, turns the received total into kilobytes
 * per tick. The job's completion callback calls ended() before emitting finished, cancelled or
 * failed, so isRunning() is already false when a listener reacts. cancel() only asks the worker to
 * stop; the outcome still arrives through that callback.
 */
#include "ui/DownloadController.h"

#include "common/Error.h"
#include "content/HttpClient.h"
#include "content/HttpError.h"
#include "content/ResumableDownload.h"
#include "ui/HandlerGuard.h"
#include "ui/NetworkWorker.h"

#include <QString>

namespace kb {

namespace {

// speedChanged is documented as kilobytes per second because tick() reports the difference between
// two ticks, so that holds only while this stays at 1000.
constexpr int kSpeedIntervalMs = 1000;
// Progress news from the worker at most this often: the bar cannot show more.
constexpr std::chrono::milliseconds kProgressInterval{50};

} // namespace

DownloadController::DownloadController(AppFolders folders, std::shared_ptr<const TlsContext> tls,
                                       std::chrono::milliseconds idleTimeout, ProxyChooser proxyFor,
                                       QObject* parent)
    : QObject(parent)
    , m_folders(std::move(folders)) {
    setObjectName(QStringLiteral("downloadController"));
    HttpClientOptions options;
    options.idleReadTimeoutMs = idleTimeout;
    options.proxyFor = std::move(proxyFor);
    m_worker = new NetworkWorker(options, std::move(tls), this);
    m_speedTimer.setInterval(kSpeedIntervalMs);
    connect(&m_speedTimer, &QTimer::timeout, this, &DownloadController::tick);
}

DownloadController::~DownloadController() = default;

void DownloadController::start(const QString& url, const QString& path, const QString& partFolder) {
    // A second start while one runs is dropped, not queued; the caller learns nothing of it.
    if (m_running)
        return;
    m_running = true;
    // Cleared so the previous download's counts cannot reach the first tick or the first progress
    // report of this one.
    m_totalBytes = m_receivedBytes = m_lastReceivedKB = 0;
    emit started();

    // The job gets only values and the worker pointer: the url and both folder paths are turned
    // into std::string and PathBelow here, before the job is posted.
    NetworkWorker* worker = m_worker;
    const std::string address = url.toStdString();
    const PathBelow target = m_folders.inData(path);
    const PathBelow parts = m_folders.inCache(partFolder);
    m_worker->post(
        [this, worker, address, target, parts](HttpClient& client) {
            // The file grows beside its place and moves there only complete; what an
            // interrupted attempt left is continued where the server allows it.
            ResumableDownload file(target, address, parts);
            // Starts at the clock's epoch, so the first progress call always passes the 50 ms
            // check.
            auto lastNews = std::chrono::steady_clock::time_point();
            // Shared by reference between the two handlers: the size handler sets it once the
            // answer's head is in, and every later progress count is offset by it. With 300000
            // bytes already on disk and 700000 announced, total is 1000000, and a count of 1000
            // reports 301000.
            std::int64_t base = 0;
            client.setProgressHandlers({[&](std::uint64_t maxBytes) {
                                            // A resumed answer carries only the rest of the file.
                                            base = std::int64_t(file.bodyOffset());
                                            // maxBytes of 0 means the server gave no length, and
                                            // then total stays 0 instead of becoming the resumed
                                            // part alone.
                                            const qint64 total = maxBytes > 0 ? base + qint64(maxBytes) : 0;
                                            worker->deliver([this, total, base] {
                                                m_totalBytes = total;
                                                // Set to the resumed part's kilobytes so the first
                                                // tick measures only new bytes, not what an earlier
                                                // attempt left.
                                                m_lastReceivedKB = base / kBytesPerKB;
                                                emit sizeKnown(total, base);
                                            });
                                        },
                                        [&](std::uint64_t countBytes) {
                                            const auto now = std::chrono::steady_clock::now();
                                            // Reports closer than 50 ms to the last one are
                                            // dropped, so the owner's thread receives at most
                                            // about twenty a second.
                                            if (now - lastNews < kProgressInterval)
                                                return;
                                            lastNews = now;
                                            const qint64 received = base + qint64(countBytes);
                                            worker->deliver([this, received] { noteProgress(received); });
                                        },
                                        {}});
            try {
                // The body goes straight into the part file, sent with the headers the file
                // chooses, which let a resumed request ask for the rest only.
                const HttpResponse response = client.get(address, file, file.requestHeaders());
                const qint64 received = base + qint64(response.bytesReceived);
                // Sent without the 50 ms check, so bytes the thinning dropped still reach the bar
                // once the answer is done.
                worker->deliver([this, received] { noteProgress(received); });
                // An answer that left nothing on disk is thrown away, so a retry does not try to
                // continue an empty part.
                if (file.bytesOnDisk() == 0) {
                    file.discard();
                    throw Error(tr("服务器返回的音频文件是空的，没有保存。请稍后重新下载").toStdString());
                }
                file.finish();
            } catch (const HttpError& e) {
                // Only a status answer removes the part; for any other failure with a known length
                // and a short part, the part stays and the text gives both byte counts.
                if (e.kind() == HttpError::Kind::Status)
                    file.discard(); // the server refused this request: the next try starts clean
                else if (!e.cancelled() && file.totalLength() && file.bytesOnDisk() < *file.totalLength())
                    throw Error(tr("音频没有下载完整：服务器在传完之前断开了连接（收到 %1 字节，应为 "
                                   "%2 字节）。已收到的部分会在重新下载时接着用")
                                    .arg(file.bytesOnDisk())
                                    .arg(*file.totalLength())
                                    .toStdString());
                // Status failures, cancellations and everything else are passed on unchanged to
                // the completion callback.
                throw;
            }
        },
        [this](std::exception_ptr failure) {
            // Runs before any signal, so a listener that calls start() from finished, failed or
            // cancelled is not ignored.
            ended();
            if (!failure)
                emit finished();
            else if (NetworkWorker::wasCancelled(failure))
                emit cancelled();
            else
                emit failed(exceptionText(failure, FailureText::Box));
        });
}

void DownloadController::cancel() {
    if (!m_running)
        return;
    // m_running stays true until the job's completion callback calls ended(), so a start() in
    // between is still ignored.
    m_speedTimer.stop();
    m_lastReceivedKB = 0;
    m_worker->cancelAll();
}

void DownloadController::noteProgress(qint64 receivedBytes) {
    // m_running is checked so a report delivered after ended() cannot start the timer again.
    m_receivedBytes = receivedBytes;
    // Starting a running timer would restart it, and news comes far more often than ticks.
    if (m_running && !m_speedTimer.isActive())
        m_speedTimer.start();
    emit progressChanged(receivedBytes);
}

void DownloadController::tick() {
    const qint64 totalKB = m_totalBytes / kBytesPerKB;
    const qint64 receivedKB = m_receivedBytes / kBytesPerKB;
    // A zero last value counts everything received as the last tick's: a fresh download at 512 KB
    // shows 512, and the next tick at 1300 KB shows 788. A resume below 1 KB leaves it zero too.
    const qint64 speed = m_lastReceivedKB == 0 ? receivedKB : receivedKB - m_lastReceivedKB;
    m_lastReceivedKB = receivedKB;
    emit speedChanged(speed, receivedKB, totalKB);
}

void DownloadController::ended() {
    m_running = false;
    m_speedTimer.stop();
}

} // namespace kb
