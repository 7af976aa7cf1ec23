/*
 * Keeps passwords in the platform keychain through QtKeychain jobs, all under one service name.
 * available() probes once for a store and caches the answer, and read and write return at once
 * when it is false. Jobs delete themselves when they finish. A write the store refuses sets the
 * cache to false, so the store is skipped for the rest of the run.
 */
#include "ui/SecretStore.h"

#include <qt6keychain/keychain.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>

namespace kb {

namespace {

// Every key lives under this one service name, so reads find what writes stored.
const QString kServiceName = QStringLiteral("kestrin-box");

#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
// Only a store that is running or can be started on the session bus: without one, asking it
// would wait for a bus timeout.
bool desktopHasStore() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    // These are blocking D-Bus calls; the cache in available() keeps them to at most one round per
    // SecretStore. Any one listed service, running or startable, is enough.
    const QStringList activatable = bus.interface()->activatableServiceNames().value();
    for (const char* name : {"org.freedesktop.secrets", "org.kde.kwalletd5", "org.kde.kwalletd6"}) {
        const QString service = QLatin1String(name);
        if (bus.interface()->isServiceRegistered(service).value() || activatable.contains(service))
            return true;
    }
    return false;
}
#else
// Elsewhere a keychain is assumed; a refused write still turns it off.
bool desktopHasStore() {
    return true;
}
#endif

} // namespace

SecretStore::SecretStore(QObject* parent)
    : QObject(parent) {}

// The first call probes and fills the mutable cache; a false set after a refusal is never probed
// again.
bool SecretStore::available() const {
    if (!m_available)
        m_available = desktopHasStore();
    return *m_available;
}

void SecretStore::read(const QString& key, std::function<void(std::optional<QString>)> done) {
    if (!available()) {
        done(std::nullopt);
        return;
    }
    // The job is parented to this store, so a job still running when the store is destroyed goes
    // with it.
    auto* job = new QKeychain::ReadPasswordJob(kServiceName, this);
    job->setAutoDelete(true);
    job->setKey(key);
    connect(job, &QKeychain::Job::finished, this, [done = std::move(done)](QKeychain::Job* finished) {
        const auto* reading = static_cast<QKeychain::ReadPasswordJob*>(finished);
        // Every error, a missing entry included, reports none.
        done(reading->error() == QKeychain::NoError ? std::optional(reading->textData()) : std::nullopt);
    });
    job->start();
}

void SecretStore::write(const QString& key, const QString& secret) {
    if (!available())
        return;
    QKeychain::Job* job = nullptr;
    // An empty secret deletes the entry instead of storing an empty string.
    if (secret.isEmpty()) {
        job = new QKeychain::DeletePasswordJob(kServiceName, this);
    } else {
        auto* writing = new QKeychain::WritePasswordJob(kServiceName, this);
        writing->setTextData(secret);
        job = writing;
    }
    job->setAutoDelete(true);
    job->setKey(key);
    // A store that refuses (locked, declined) keeps nothing: the password lasts this run only.
    connect(job, &QKeychain::Job::finished, this, [this](QKeychain::Job* finished) {
        // EntryNotFound, from deleting a key never stored, is no refusal, so the store stays in
        // use.
        if (finished->error() != QKeychain::NoError && finished->error() != QKeychain::EntryNotFound)
            m_available = false;
    });
    job->start();
}

} // namespace kb
