#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM and SIGINT (a service manager, a shutdown, Ctrl+C in a terminal)
// reach the editor as a Qt signal on the thread that made this object, so
// that it ends through its own shut-down instead of the default action,
// which would leave the autosave lock and the settings behind. While the
// object exists it owns both signals; it gives them back to the default
// action when it goes. One object per process.
class TerminationSignals : public QObject
{
    Q_OBJECT

public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

    // False when the signals could not be taken over (they keep their
    // default action then).
    bool isWatching() const { return m_notifier != nullptr; }

signals:
    void terminationRequested(int signalNumber);

private:
    void readSignals();

    QSocketNotifier *m_notifier = nullptr;
};
