/*
 * Hosts playback sync on a thread of its own: the constructor moves the object there and starts
 * the thread, and stop or the destructor ends it within a bounded wait. The leader's broadcast
 * time stamp comes from a source function under a mutex, else from ts.
 */
#include "player/synccontrollerbase.h"

#include <QDebug>
#include <QMutexLocker>
#include <QThread>

SyncControllerBase::SyncControllerBase(QThread *thread, QObject *parent)
    : QObject(parent)
    , m_thread(thread)
{
    qRegisterMetaType<SyncCommand::Type>("SyncCommand::Type");
    // Without a thread, the controller stays where it was made and nothing starts.
    if (!m_thread)
        return;
    // An object with a parent stays on its parent's thread.
    if (!parent)
        moveToThread(m_thread);
    else
        qWarning() << "A sync controller with a parent stays on its parent's thread";
    m_thread->start(QThread::InheritPriority);
}

SyncControllerBase::~SyncControllerBase()
{
    // The thread is deleted only once it has stopped.
    stop();
    // A thread that outlived the wait cannot be deleted while it runs.
    if (m_thread && !m_thread->isRunning())
        delete m_thread;
}

void SyncControllerBase::stop()
{
    if (!m_thread || !m_thread->isRunning())
        return;
    m_thread->quit();
    if (!m_thread->wait(StopTimeoutMs))
        qCritical() << "The sync controller's thread did not stop within" << StopTimeoutMs << "ms";
}

void SyncControllerBase::setTimeStampSource(std::function<quint64()> source)
{
    QMutexLocker lock(&m_sourceMutex);
    m_timeStampSource = std::move(source);
}

quint64 SyncControllerBase::currentTimeStamp()
{
    QMutexLocker lock(&m_sourceMutex);
    // The reading is stored in ts, so ts keeps the last one.
    if (m_timeStampSource)
        ts = m_timeStampSource();
    return ts;
}
