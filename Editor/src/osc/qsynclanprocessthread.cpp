/*
 * Runs the thread's event loop until it quits, then has the controller stop its timer and close
 * its sockets on this same thread.
 */
#include "qsynclanprocessthread.h"

#include "osc/synclancontroller.h"

#include <QDebug>

QSyncLanProcessThread::QSyncLanProcessThread(SyncLanController *controller)
    : m_controller(controller)
{
}

void QSyncLanProcessThread::run()
{
    qDebug() << "QSyncLanProcessThread start. id=" << QThread::currentThreadId();
    exec();
    m_controller->shutdown();
    qDebug() << "QSyncLanProcessThread stop.";
}
