#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace kb {

// Passwords in the desktop's secret store (Secret Service, KWallet, the system keychain),
// never in a file of ours. Where the desktop has none, nothing is kept.
class SecretStore : public QObject {
    Q_OBJECT
public:
    explicit SecretStore(QObject* parent = nullptr);

    // Whether the desktop has a store to ask; found out once, and false after it refused.
    bool available() const;
    // Calls `done` on this object's thread with the secret, or none when there is none or no
    // store answers.
    void read(const QString& key, std::function<void(std::optional<QString>)> done);
    // Keeps the secret under `key`; an empty one removes it.
    void write(const QString& key, const QString& secret);

private:
    mutable std::optional<bool> m_available;
};

} // namespace kb
