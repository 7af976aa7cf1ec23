#include "ui/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

namespace kb {

namespace {

constexpr int kConnectTimeoutMs = 1000;
constexpr int kConnectAttempts = 5;
constexpr int kBetweenAttemptsMs = 200;
const QByteArray kActivateMessage("activate\n");

// A socket name of the folder's own, short enough for any system's socket path limit.
QString serverNameFor(const QString& dataFolder) {
    const QByteArray folder = QDir(dataFolder).canonicalPath().toUtf8();
    const QByteArray digest = QCryptographicHash::hash(folder, QCryptographicHash::Sha256).toHex().left(16);
    return QStringLiteral("kestrin-box-") + QString::fromLatin1(digest);
}

bool askRunningCopyToActivate(const QString& serverName) {
    // The first copy may hold the lock but not listen yet while it starts up.
    for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
        QLocalSocket socket;
        socket.connectToServer(serverName);
        if (socket.waitForConnected(kConnectTimeoutMs)) {
            socket.write(kActivateMessage);
            return socket.waitForBytesWritten(kConnectTimeoutMs);
        }
        QThread::msleep(kBetweenAttemptsMs);
    }
    return false;
}

} // namespace

SingleInstance::SingleInstance(const QString& dataFolder, QObject* parent)
    : QObject(parent)
    , m_serverName(serverNameFor(dataFolder))
    , m_lock(QDir(dataFolder).filePath(QStringLiteral("kestrin-box.lock"))) {
    // A lock left by a copy that crashed is taken over: the lock file names its process.
    m_lock.setStaleLockTime(0);
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::claim() {
    if (!m_lock.tryLock()) {
        askRunningCopyToActivate(m_serverName);
        return false;
    }
    // Holding the lock, any socket of that name is a leftover of a copy that crashed.
    QLocalServer::removeServer(m_serverName);
    m_server = new QLocalServer(this);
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
    m_server->listen(m_serverName);
    return true;
}

} // namespace kb
