#pragma once

#include <QApplication>

#include <atomic>

// The editor's application object. Besides the plain QApplication it carries
// the remote-restart request from the OSC thread to the shut-down after the
// event loop, and it merges queued mouse moves so that a busy receiver sees
// only the newest position.
class OrbelApplication : public QApplication
{
    Q_OBJECT

public:
    OrbelApplication(int &argc, char **argv);

    bool restartRequested() const;
    void setRestartRequested(bool restart);

protected:
    bool compressEvent(QEvent *event, QObject *receiver, QPostEventList *postedEvents) override;

private:
    // Written by the OSC thread, read by the GUI thread after the event loop.
    std::atomic<bool> m_restart{false};
};

// The one application object; qMain sets it first thing.
extern OrbelApplication *appInstance;
