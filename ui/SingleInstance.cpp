#include "ui/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>

namespace kb {

namespace {

constexpr int kConnectTimeoutMs = 1000;
constexpr int kConnectAttempts = 5;
constexpr int kBetweenAttemptsMs = 200;
const QByteArray kActivateMessage("activate\n");

// A socket of the folder's own, short enough for any system's socket path limit, in the user's
// runtime folder (or the data folder without one): never in the shared /tmp, where another user
// could take the name first and be asked in our place.
QString socketPathFor(const QString& dataFolder) {
    const QByteArray folder = QDir(dataFolder).canonicalPath().toUtf8();
    const QByteArray digest = QCryptographicHash::hash(folder, QCryptographicHash::Sha256).toHex().left(16);
    const QString runtimeFolder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return QDir(runtimeFolder.isEmpty() ? dataFolder : runtimeFolder)
        .absoluteFilePath(QStringLiteral("kestrin-box-") + QString::fromLatin1(digest));
}

// Only a socket this user made can be a copy of ours.
bool isOwnSocket(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISSOCK(info.st_mode) &&
           info.st_uid == ::geteuid();
}

bool askRunningCopyToActivate(const QString& socketPath) {
    // The first copy may hold the lock but not listen yet while it starts up.
    for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
        if (isOwnSocket(socketPath)) {
            QLocalSocket socket;
            socket.connectToServer(socketPath);
            if (socket.waitForConnected(kConnectTimeoutMs)) {
                socket.write(kActivateMessage);
                return socket.waitForBytesWritten(kConnectTimeoutMs);
            }
        }
        QThread::msleep(kBetweenAttemptsMs);
    }
    return false;
}

} // namespace

SingleInstance::SingleInstance(const QString& dataFolder, QObject* parent)
    : QObject(parent)
    , m_socketPath(socketPathFor(dataFolder))
    , m_lock(QDir(dataFolder).filePath(QStringLiteral("kestrin-box.lock"))) {
    // A lock left by a copy that crashed is taken over: the lock file names its process.
    m_lock.setStaleLockTime(0);
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::claim() {
    if (!m_lock.tryLock()) {
        askRunningCopyToActivate(m_socketPath);
        return false;
    }
    // Holding the lock, any socket at that path is a leftover of a copy that crashed.
    QLocalServer::removeServer(m_socketPath);
    m_server = new QLocalServer(this);
    // Made in a private folder beside the path and moved there: no one else can connect.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (socket->readAll().contains(kActivateMessage.trimmed()))
                    emit activationRequested();
                socket->disconnectFromServer();
            });
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    // Without the socket the program still runs; later starts just cannot reach it.
    m_server->listen(m_socketPath);
    return true;
}

} // namespace kb
