#pragma once

#include "pixMapDevices/dmxdevicebase.h"
#include "utils/ratewindow.h"
#include "usb/usbtransport.h"

#include <QList>
#include <QMutex>
#include <QPointer>
#include <QVector>
#include <QWaitCondition>

#include <memory>
#include <thread>

struct USBDeviceInformation
{
    QString manufacturer;
    QString product;
    QString serialNumber;
};

// A DMX interface driven directly over USB: the 512-channel buffer, the
// opening and claiming of the device, and one device-specific transfer of
// the whole frame per sendDMX. The USB device manager owns the objects.
//
// An unplugged device is marked disconnected: sends do nothing until the
// manager finds the device again and starts it anew (reconnect).
//
// Kernel drivers that hold the device's interfaces (usbhid takes the
// Velleman, cdc_acm the Eurolite) are detached when it starts, logged, and
// given back when it closes.
//
// Threads: sendDMX from any thread; everything else on the GUI thread. The
// transfers run on a port thread of the object's own (started by the first
// send): sendDMX copies the channels and wakes it, so neither the pixel
// sender nor a fill on the GUI thread holds its holder's locks across a
// transfer, and sends that come during one are merged (the newest values
// go out). The object's lock guards its state only and is never held
// across a USB call. The GUI thread never waits for a transfer: closing
// while one is under way leaves the handle to the port thread, which lets
// go of it once the transfer returns; a start meanwhile is refused (the
// next listing tries again). Only the destructor waits for the port
// thread; the classes stop it in theirs (stopPort), before their part of
// the object goes. The key is worked out when the
// device starts, so saving and building panels ask the device nothing.
// The lock is the innermost one: callers may hold theirs while they send,
// and nothing is called from inside it.
class UsbLibDMXDevice : public DMXDeviceBase
{
    Q_OBJECT

public:
    UsbLibDMXDevice(WorkContext *context, UsbDevicePtr device);
    ~UsbLibDMXDevice() override;

    QWidget *settingsWidget() override;
    void sendDMX(int start, const QVector<unsigned char> &data) override;
    qint64 key() const override;
    // Sends that come during a transfer are merged: the frames the device
    // really took are counted here.
    double sentFrameRate() const override;
    QString title() const override;
    QString description() const override;
    void save(QDataStream &stream) override;
    void load(QDataStream &stream, int version) override;

    // Opens and claims the device; false (logged, nothing left open) on failure.
    bool deviceStart();
    // The class's transfer of channels 1 .. n of the buffer. Runs without the
    // lock, on one thread at a time, while the handle stays open.
    virtual bool sendData(unsigned char *buffer, int n) = 0;
    void close();

    // Marks the object disconnected and lets go of the handle (a transfer
    // under way lets go of it when it ends).
    void disconnectDevice();
    // Waits until the channels asked for so far went to the device (or the
    // device could not take them); false after timeoutMs.
    bool flush(int timeoutMs);
    // Takes the device found again and starts it; connected when it started.
    // Refused while a transfer on the earlier handle is still under way.
    bool reconnect(UsbDevicePtr device);
    // The device this object drives (its identity for hot-plug notices).
    const void *deviceIdentity() const;

    USBDeviceInformation information() const;

signals:
    // A start was refused while a sender held the handle, and the sender
    // has let go of it now (emitted on the sender's thread).
    void readyToStart();

public:
    static void deviceInfo(UsbHandle *handle, const UsbDeviceDescriptor &descriptor, USBDeviceInformation *info);
    // The strings of a device not started, through a handle of its own;
    // false when the device cannot be opened.
    static bool readInformation(UsbDevice *device, USBDeviceInformation *info);
    static qint64 deviceKey(UsbDevice *device, UsbHandle *handle);
    // The key of a device with the descriptor and serial number (empty when
    // it has none: then its place on the bus identifies it).
    static qint64 keyFor(const UsbDeviceDescriptor &descriptor, const QString &serial, int bus, int address);
    static bool stringDescriptor(UsbHandle *handle, int index, QString *text);

protected:
    // Steps of the start, before the new handle is in use (GUI thread, no
    // lock, no sender running): the class's own state and its interface
    // before anything else, the configuration to set (0: leave it), and what
    // the class reads once the interface is claimed (false: no start).
    virtual void prepareStart() {}
    virtual int wantedConfiguration() const { return 0; }
    virtual void configurationFailed(int error);
    virtual bool interfaceClaimed(UsbHandle *handle);
    // With the lock held: waits until no sender runs.
    void waitForSender() const;
    // Ends the port thread after its transfer; every class calls it in its
    // destructor, as the thread calls the class's sendData.
    void stopPort();

    // Guards the channels, the handle's presence and the sender's state.
    mutable QMutex m_lock;
    UsbDevicePtr m_device;
    int m_interfaceNumber = 0;
    // Open while started; replaced only when no sender runs.
    std::unique_ptr<UsbHandle> m_handle;
    USBDeviceInformation m_info;

private:
    // Both without the lock, on the handle alone.
    QVector<int> detachKernelDrivers(UsbHandle *handle);
    void giveBackKernelDrivers(UsbHandle *handle, const QVector<int> &interfaces);
    bool setConfiguration(UsbHandle *handle, QVector<int> *detached);
    void closeHandle(std::unique_ptr<UsbHandle> handle, const QVector<int> &detached);

    void portLoop();
    bool portHasWork() const;
    // With the lock held and the sender's flag set: the transfers until no
    // channels wait, then the close asked for meanwhile.
    void sendPending(QMutexLocker &locker);
    // With the lock held: takes the handle when no sender runs; otherwise
    // the sender lets go of it after its transfer (null returned).
    std::unique_ptr<UsbHandle> takeHandleUnlessSending(QVector<int> *detached);
    // The sender's interface number goes with the handle: a start meanwhile
    // may choose another.
    void releaseAndClose(std::unique_ptr<UsbHandle> handle, const QVector<int> &detached, int interfaceNumber);

    unsigned char m_channels[ChannelCount];
    // Highest channel count asked for since the last transfer began.
    int m_pendingCount = 0;
    bool m_sending = false;
    bool m_dirty = false;
    // The sender closes the handle when its transfer returns.
    bool m_closeWanted = false;
    // A start was refused meanwhile: the sender says when it closed.
    bool m_startRefused = false;
    // Worked out by the last start.
    qint64 m_key = 0;
    bool m_keyKnown = false;
    // Work for the port thread, or it went idle.
    mutable QWaitCondition m_idle;
    bool m_stop = false;
    std::thread m_portThread;
    RateWindow m_sentFrames;
    QVector<int> m_detached;
    QList<QPointer<QWidget>> m_panels;
};
