/*
 * Runs the OSC output queue on the controller's own thread and keeps the named input and output
 * device tables under m_queueMutex. sendOSC enqueues a command and wakes run. run dequeues
 * commands in order and sends each with the lock released, recording the device in m_sending.
 * Replacing or deleting a device goes through retire, which drops the device's queued commands,
 * waits out its send and deletes it unless the other table still holds it. The destructor stops
 * the thread before it deletes the devices.
 */
#include "osccontroller.h"

#include "osc/oscdevice.h"

#include <QDebug>
#include <QMutexLocker>
#include <QSet>

OSCController::OSCController(QObject *parent)
    : QThread(parent)
{
    OSCDevice *input = createOSCDevice(QStringLiteral("Default"), QString(), QStringLiteral("localhost"), 7555);
    addOSCInput(input);
    m_running = true;
    // m_running is set before start, so run does not leave its loop at once.
    start(QThread::InheritPriority);
}

OSCController::~OSCController()
{
    {
        QMutexLocker lock(&m_queueMutex);
        // The flag is set and the thread woken under the lock, so run cannot miss the wake-up
        // between its check and its wait.
        m_running = false;
        m_queueCondition.wakeAll();
    }
    // A send in progress is bounded (a port's bind wait), so the thread ends.
    if (!wait(StopWaitMs)) {
        qWarning() << "OSCController: the output queue is still sending; waiting for it";
        wait();
    }
    // One device may stand in both tables: each is deleted once.
    QSet<OSCDevice *> devices;
    for (OSCDevice *device : qAsConst(m_outputs))
        devices.insert(device);
    for (OSCDevice *device : qAsConst(m_inputs))
        devices.insert(device);
    qDeleteAll(devices);
}

quint64 OSCController::sendOSC(const QString &device, const QString &command)
{
    QMutexLocker lock(&m_queueMutex);
    // An empty name means the default output. A missing device is reported only when a name was
    // given.
    const QString name = device.isEmpty() ? m_defaultOutput : device;
    OSCDevice *target = m_outputs.value(name);
    if (!target) {
        if (!device.isEmpty())
            qDebug() << "osc send error: device '" << device << "' not found";
        return NoCommand;
    }
    // Ids count up from 1: unique within the controller, never NoCommand.
    const quint64 id = m_nextId++;
    m_queue.enqueue({id, command, target});
    m_queueCondition.wakeAll();
    return id;
}

void OSCController::run()
{
    qDebug() << "OSCController - output queque run, thread:" << QThread::currentThreadId();
    QMutexLocker lock(&m_queueMutex);
    while (m_running) {
        while (m_queue.isEmpty() && m_running)
            m_queueCondition.wait(&m_queueMutex);
        // Checking m_running on every command means that commands still queued at shutdown are
        // dropped.
        while (!m_queue.isEmpty() && m_running) {
            const Command command = m_queue.dequeue();
            m_sending = command.device;
            // The lock is released during the send, so sendOSC and table changes do not block on
            // it. m_sending lets retire wait for this device.
            lock.unlock();
            command.device->send(command.command);
            lock.relock();
            m_sending = nullptr;
            m_sendDone.wakeAll();
            // The signal is emitted without the lock, since a connected slot that called back into
            // the controller would block on the non-recursive mutex.
            lock.unlock();
            emit commandComplete(command.id);
            lock.relock();
        }
    }
    lock.unlock();
    qDebug() << "OSCController exit.";
}

OSCDevice *OSCController::createOSCDevice(const QString &name, const QString &description, const QString &server,
                                          int port)
{
    // The new device belongs to the caller until it is added to a table.
    auto *device = new OSCDevice;
    device->setName(name);
    device->setDescription(description);
    device->setServer(server);
    device->setPort(port);
    return device;
}

void OSCController::addDevice(QHash<QString, OSCDevice *> &table, OSCDevice *device)
{
    QMutexLocker lock(&m_queueMutex);
    const QString name = device->name();
    OSCDevice *previous = table.value(name);
    table.insert(name, device);
    // The controller owns its devices: the one replaced goes.
    if (previous && previous != device)
        retire(previous);
}

void OSCController::retire(OSCDevice *device)
{
    // Once no queued command refers to it and it is not sending; a device
    // that still stands in the other table stays.
    for (int i = m_queue.size() - 1; i >= 0; --i) {
        if (m_queue.at(i).device == device)
            m_queue.removeAt(i);
    }
    // The wait releases the mutex, so run can finish the send and signal m_sendDone.
    while (m_sending == device)
        m_sendDone.wait(&m_queueMutex);
    if (!m_inputs.values().contains(device) && !m_outputs.values().contains(device))
        delete device;
}

void OSCController::addOSCOutput(OSCDevice *device)
{
    if (!device)
        return;
    addDevice(m_outputs, device);
    emit oscoutputsChanged();
}

void OSCController::addOSCInput(OSCDevice *device)
{
    if (!device)
        return;
    addDevice(m_inputs, device);
    emit oscinputsChanged();
}

bool OSCController::deleteDevice(QHash<QString, OSCDevice *> &table, const QString &name)
{
    QMutexLocker lock(&m_queueMutex);
    // take removes the device first, so retire finds it only in the other table, if at all.
    OSCDevice *device = table.take(name);
    if (!device)
        return false;
    retire(device);
    return true;
}

void OSCController::deleteOutput(const QString &name)
{
    if (deleteDevice(m_outputs, name))
        emit oscoutputsChanged();
}

void OSCController::deleteInput(const QString &name)
{
    if (deleteDevice(m_inputs, name))
        emit oscinputsChanged();
}

QString OSCController::defaultOutput() const
{
    QMutexLocker lock(&m_queueMutex);
    return m_defaultOutput;
}

QString OSCController::defaultInputName() const
{
    QMutexLocker lock(&m_queueMutex);
    return m_defaultInputName;
}

OSCDevice *OSCController::output(const QString &name) const
{
    QMutexLocker lock(&m_queueMutex);
    return m_outputs.value(name);
}

OSCDevice *OSCController::input(const QString &name) const
{
    QMutexLocker lock(&m_queueMutex);
    return m_inputs.value(name);
}

QStringList OSCController::outputNames() const
{
    QMutexLocker lock(&m_queueMutex);
    return m_outputs.keys();
}

QStringList OSCController::inputNames() const
{
    QMutexLocker lock(&m_queueMutex);
    return m_inputs.keys();
}

void OSCController::setDefaultOutput(const QString &name)
{
    {
        QMutexLocker lock(&m_queueMutex);
        // An unchanged name emits nothing. The signal is sent after the lock is released.
        if (m_defaultOutput == name)
            return;
        m_defaultOutput = name;
    }
    emit defaultOutputChanged();
}

void OSCController::setDefaultInputName(const QString &name)
{
    {
        QMutexLocker lock(&m_queueMutex);
        if (m_defaultInputName == name)
            return;
        m_defaultInputName = name;
    }
    emit defaultInputChanged();
}
