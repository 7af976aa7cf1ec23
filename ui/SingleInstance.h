#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;

namespace kb {

// One running copy of the program per data folder, so that two never write the same files.
// The first copy holds a lock file in the data folder and listens on a local socket of the
// user's own; a later start finds the lock, asks the first copy to come to the front, and ends.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(const QString& dataFolder, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process is now the one copy for the folder. False when another copy
    // runs: it has been asked to come to the front (as far as it could be reached).
    bool claim();
    // Where the first copy listens: in $XDG_RUNTIME_DIR, else in the data folder.
    const QString& socketPath() const { return m_socketPath; }

signals:
    // A later start of the program asked this copy to show itself.
    void activationRequested();

private:
    QString m_socketPath;
    QLockFile m_lock;
    QLocalServer* m_server = nullptr;
};

} // namespace kb
