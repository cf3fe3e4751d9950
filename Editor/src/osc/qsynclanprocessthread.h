#pragma once

#include <QThread>

class SyncLanController;

// The thread of a LAN sync controller: runs its event loop and, on the way
// out, closes the controller's sockets on the thread they live on.
class QSyncLanProcessThread : public QThread
{
    Q_OBJECT

public:
    explicit QSyncLanProcessThread(SyncLanController *controller);

protected:
    void run() override;

private:
    SyncLanController *const m_controller;
};
