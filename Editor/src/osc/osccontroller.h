#pragma once

#include <QHash>
#include <QMutex>
#include <QQueue>
#include <QString>
#include <QThread>
#include <QWaitCondition>

#include <atomic>

class OSCDevice;

// Sends OSC to named devices. Callers on any thread queue textual commands
// ("/address arg arg ..."); the controller's own thread turns them into OSC
// messages and sends them one at a time, in queue order, and reports each
// sent command by its id.
//
// The controller owns the devices in its input and output tables. A new
// controller holds one input device, "Default" (localhost, 7555).
class OSCController : public QThread
{
    Q_OBJECT

public:
    explicit OSCController(QObject *parent = nullptr);
    ~OSCController() override;

    // The id a failed sendOSC returns.
    static constexpr quint64 NoCommand = ~quint64(0);
    // How long the destructor waits for the thread before it warns.
    static constexpr int StopWaitMs = 1000;

    // Queues the command for the named output (empty: the default output);
    // its id, or NoCommand when there is no such output.
    quint64 sendOSC(const QString &device, const QString &command);

    Q_INVOKABLE OSCDevice *createOSCDevice(const QString &name, const QString &description,
                                          const QString &server, int port);
    Q_INVOKABLE void addOSCOutput(OSCDevice *device);
    Q_INVOKABLE void addOSCInput(OSCDevice *device);
    Q_INVOKABLE void deleteOutput(const QString &name);
    Q_INVOKABLE void deleteInput(const QString &name);

    QString defaultOutput() const;
    QString defaultInputName() const;
    OSCDevice *output(const QString &name) const;
    OSCDevice *input(const QString &name) const;
    QStringList outputNames() const;
    QStringList inputNames() const;

public slots:
    void setDefaultOutput(const QString &name);
    void setDefaultInputName(const QString &name);

signals:
    void oscinputsChanged();
    void oscoutputsChanged();
    void defaultOutputChanged();
    void defaultInputChanged();
    void commandComplete(qulonglong id);

protected:
    void run() override;

private:
    struct Command
    {
        quint64 id;
        QString command;
        OSCDevice *device;
    };

    void addDevice(QHash<QString, OSCDevice *> &table, OSCDevice *device);
    bool deleteDevice(QHash<QString, OSCDevice *> &table, const QString &name);
    // Under the queue's lock.
    void retire(OSCDevice *device);

    QHash<QString, OSCDevice *> m_inputs;
    QHash<QString, OSCDevice *> m_outputs;
    // Guards the tables, the default names and the queue.
    mutable QMutex m_queueMutex;
    QWaitCondition m_queueCondition;
    QQueue<Command> m_queue;
    // The device whose command is being sent, which deleteOutput waits for.
    OSCDevice *m_sending = nullptr;
    QWaitCondition m_sendDone;
    QString m_defaultOutput = QStringLiteral("Default");
    QString m_defaultInputName = QStringLiteral("Default");
    std::atomic<bool> m_running {false};
    quint64 m_nextId = 1;
};
