#pragma once

#include "content/ProxyRoute.h"
#include "ui/AppFolders.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <memory>

namespace kb {

class NetworkWorker;
class TlsContext;

// Downloads one audio file at a time on a worker thread. The file grows in a part file in the
// cache and moves into place in the data folder only complete; an interrupted download continues where it
// stopped when the server allows. Everything it learns arrives as signals on the owner's
// thread.
class DownloadController : public QObject {
    Q_OBJECT
public:
    static constexpr std::int64_t kBytesPerKB = 1024;

    DownloadController(AppFolders folders, std::shared_ptr<const TlsContext> tls,
                       std::chrono::milliseconds idleTimeout, ProxyChooser proxyFor,
                       QObject* parent = nullptr);
    ~DownloadController() override;

    // Starts fetching url into path (in the data folder), with the unfinished part kept in
    // partFolder (in the cache folder).
    void start(const QString& url, const QString& path, const QString& partFolder);
    // The running download stops; cancelled() follows, and the part file stays for next time.
    void cancel();
    bool isRunning() const { return m_running; }

signals:
    void started();
    // The answer's head is in: the whole file's length (0 when not told) and how much of it
    // an earlier attempt already has.
    void sizeKnown(qint64 totalBytes, qint64 resumedFromBytes);
    void progressChanged(qint64 receivedBytes);
    // Once a second while bytes arrive: kilobytes in the last second, received and total.
    void speedChanged(qint64 kilobytesPerSecond, qint64 receivedKB, qint64 totalKB);
    void finished();
    void failed(const QString& text);
    void cancelled();

private:
    void noteProgress(qint64 receivedBytes);
    void tick();
    void ended();

    AppFolders m_folders;
    NetworkWorker* m_worker = nullptr;
    QTimer m_speedTimer;
    bool m_running = false;
    qint64 m_totalBytes = 0;
    qint64 m_receivedBytes = 0;
    qint64 m_lastReceivedKB = 0;
};

} // namespace kb
