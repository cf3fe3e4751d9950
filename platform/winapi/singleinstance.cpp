#include "singleinstance.h"

#include "namedobjectkey.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QTimer>

#include <unistd.h>

namespace {

const QByteArray raiseRequest = QByteArrayLiteral("raise\n");
const QByteArray raiseReply = QByteArrayLiteral("ok\n");
// A request is one short line; a peer that sends more is cut off.
constexpr qint64 maxRequestBytes = 16;
// A holder that takes a posted request but never answers does not keep its
// socket for longer.
constexpr int postedRequestLimitMs = 10000;

// The runtime folder is the user's own; the temporary folder is shared, so
// there the user's id goes into the name.
QString basePathFor(const QString &key)
{
    const QString name = QStringLiteral("KO2_%1").arg(key);
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty() && QDir().mkpath(runtime))
        return QDir(runtime).filePath(name);
    return QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation))
        .filePath(QStringLiteral("orbel2-%1-%2").arg(::getuid()).arg(name));
}

} // namespace

SingleInstance::SingleInstance(const QString &key, QObject *parent)
    : QObject(parent)
    , m_key(key)
{
    if (isSafeNamedObjectKey(key))
        m_basePath = basePathFor(key);
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
    // QLockFile removes the file when it goes.
}

bool SingleInstance::keyUsable() const
{
    if (!m_basePath.isEmpty())
        return true;
    qWarning() << "Single instance: refused key" << m_key.left(maxNamedObjectKeyLength + 1);
    return false;
}

QString SingleInstance::lockFilePath() const
{
    return m_basePath.isEmpty() ? QString() : m_basePath + QStringLiteral(".lock");
}

QString SingleInstance::serverPath() const
{
    return m_basePath.isEmpty() ? QString() : m_basePath + QStringLiteral(".socket");
}

bool SingleInstance::isAcquired() const
{
    return m_lock != nullptr;
}

bool SingleInstance::tryAcquire()
{
    if (m_lock)
        return true;
    if (!keyUsable())
        return false;

    auto lock = std::make_unique<QLockFile>(lockFilePath());
    // Only a dead owner makes a lock stale, never the lock's age: an editor
    // keeps its key for as long as it runs.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
        if (lock->error() == QLockFile::LockFailedError)
            return false;
        // No lock can be made here, so no other editor holds one either.
        qWarning() << "Single instance: cannot create the lock file" << lockFilePath()
                   << "- running without one";
        return true;
    }
    m_lock = std::move(lock);

    // We hold the lock, so a socket file found here belongs to a dead process.
    QLocalServer::removeServer(serverPath());
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    if (!m_server->listen(serverPath()))
        qWarning() << "Single instance: raise requests cannot be served:" << m_server->errorString();
    return true;
}

void SingleInstance::acceptConnections()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        socket->setReadBufferSize(maxRequestBytes);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { serve(socket); });
        serve(socket);
    }
}

void SingleInstance::serve(QLocalSocket *socket)
{
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() >= maxRequestBytes)
            socket->abort();
        return;
    }
    const QByteArray line = socket->readLine(maxRequestBytes);
    if (line == raiseRequest) {
        emit raiseRequested();
        socket->write(raiseReply);
        socket->flush();
    }
    socket->disconnectFromServer();
}

bool SingleInstance::requestRaise(int timeoutMs)
{
    if (!keyUsable())
        return false;
    QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    socket.connectToServer(serverPath());
    if (!socket.waitForConnected(deadline.remainingTime()))
        return false;
    socket.write(raiseRequest);
    if (!socket.waitForBytesWritten(deadline.remainingTime()))
        return false;
    QByteArray reply;
    while (reply.size() < raiseReply.size() && socket.waitForReadyRead(deadline.remainingTime()))
        reply += socket.read(raiseReply.size() - reply.size());
    return reply == raiseReply;
}

bool SingleInstance::postRaiseRequest()
{
    if (!keyUsable())
        return false;
    auto *socket = new QLocalSocket(this);
    connect(socket, &QLocalSocket::connected, socket, [socket] { socket->write(raiseRequest); });
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::errorOccurred, socket, &QObject::deleteLater);
    QTimer::singleShot(postedRequestLimitMs, socket, &QObject::deleteLater);
    // A local connection is made or refused at once; only a full backlog
    // leaves it pending, and then the holder is there.
    socket->connectToServer(serverPath());
    return socket->state() != QLocalSocket::UnconnectedState;
}
