#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLocalSocket;
class QLockFile;

// One editor per agent key. The first process for a key holds a lock file and
// listens on a local socket beside it; a later process for the same key finds
// the lock taken and asks the first one, over that socket, to raise its
// window. Both live in the user's runtime folder (or in the temporary folder
// under a name with the user's id), so users do not see each other's editors.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    explicit SingleInstance(const QString &key, QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when this process is the first for the key: the lock is held and
    // raise requests are served from now on. Also true, without a lock, when
    // the lock file cannot be created at all (then this process runs on its
    // own, and isAcquired stays false). False when another live process holds
    // the lock, or for a key that may not name a file. A lock left behind by
    // a process that has died is taken over.
    bool tryAcquire();
    bool isAcquired() const;

    // Asks the process that holds the key to raise its window and waits up to
    // timeoutMs for its answer. False when no one answers in time.
    bool requestRaise(int timeoutMs);
    // The same request without waiting, for a caller with an event loop that
    // must not block: the connection runs on this object's thread and ends
    // by itself. False when no process serves the key's requests now (none
    // holds it, or its holder is still starting up).
    bool postRaiseRequest();

    QString lockFilePath() const;
    QString serverPath() const;

signals:
    // A later process asked for the window; emitted on this object's thread.
    void raiseRequested();

private:
    void acceptConnections();
    void serve(QLocalSocket *socket);
    bool keyUsable() const;

    QString m_key;
    QString m_basePath;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};
