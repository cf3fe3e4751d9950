#pragma once

#include "ftdi/ftdiport.h"
#include "pixMapDevices/dmxdevicebase.h"
#include "utils/ratewindow.h"

#include <QByteArray>
#include <QMap>
#include <QMutex>
#include <QPointer>
#include <QWaitCondition>

#include <functional>
#include <memory>
#include <thread>

#include <QComboBox>

// A DMX interface on an FTDI USB serial chip, as "Enttec Open DMX" (the host
// makes the signal: break, start code, 512 channels at 250 kbaud) or
// "Enttec DMX Pro" (framed messages to the interface's own processor). It
// opens lazily on the first send. The USB device manager owns the objects.
//
// Threads: sendDMX from any thread, everything else on the GUI thread. The
// port's calls block (the Pro's opening pauses and waits for replies, a
// write may wait for libftdi's time-out), so they run on a port thread of
// the object's own (started by the first send): sendDMX copies the
// channels and wakes it, and never waits for the port, so neither the
// pixel sender nor a fill on the GUI thread holds its holder's locks across
// a port call. The object's lock guards the state only and is let go
// around every port call; sends that come while the port is busy are
// merged, so the newest values go out. A type change or a departure closes
// the port at once when it is idle, or asks the port thread to close it
// once its call returns. Only the destructor waits for the port thread, as
// the port cannot go while in use. The lock is the innermost one: callers
// (a holder's locks) may hold theirs while they call in, and nothing is
// called from inside it.
class FTDIBasedDMXDevice : public DMXDeviceBase
{
    Q_OBJECT

public:
    enum DeviceType { OpenDmx = 0, ProDmx = 1 };
    // Enttec DMX USB Pro message labels.
    enum Label { GetWidgetParameters = 3, SendDmx = 6, GetSerialNumber = 10 };
    static constexpr unsigned char StartDelimiter = 0x7E;
    static constexpr unsigned char EndDelimiter = 0xE7;
    // Bytes a reply may be preceded by before the read gives up.
    static constexpr int MaxSkippedBytes = 4096;

    FTDIBasedDMXDevice(WorkContext *context, const QString &identifier, FtdiBus *bus);
    ~FTDIBasedDMXDevice() override;

    QWidget *settingsWidget() override;
    void sendDMX(int start, const QVector<unsigned char> &data) override;
    qint64 key() const override;
    // The port thread merges sends that come while the port is busy: the
    // frames that really went to the port are counted here.
    double sentFrameRate() const override;
    QString title() const override;
    QString description() const override;
    void save(QDataStream &stream) override;
    void load(QDataStream &stream, int version) override;

    QString identifier() const { return m_identifier; }
    int deviceType() const;
    // The five widget parameter bytes of the last Pro opening.
    QByteArray widgetParameters() const;
    QComboBox *deviceTypeBox() const { return m_typeBox; }

    // Identifier -> list index of every connected chip: its serial number,
    // or "_" and the index when it has none.
    static QMap<QString, int> listDevices(FtdiBus *bus);
    // The whole Pro message around a payload.
    static QByteArray proMessage(int label, const unsigned char *payload, int length);

    // How the openings pause (a real sleep unless tests replace it).
    static void setPauseFunction(std::function<void(int ms)> pause);

    // Marks the object disconnected (its chip left) and closes the port,
    // or connected again (the next send opens it anew).
    void setPresent(bool present);

    // Waits until the channels asked for so far went to the port (or the
    // port could not take them); false after timeoutMs.
    bool flush(int timeoutMs);

public slots:
    void currentDevTypeChanged(int type);

private:
    // What one turn of the port's owner sends, copied under the lock.
    struct Frame
    {
        int type = OpenDmx;
        bool mustOpen = false;
        int count = 0;
        unsigned char channels[ChannelCount];
    };

    void initUI(QWidget *panel);
    // Port calls: only by the port's owner, without the lock.
    bool writeProMessage(int label, const unsigned char *payload, int length);
    bool readProMessage(int label, unsigned char *destination, int size);
    bool readByte(unsigned char *byte);
    void sendOpenDmxFrame(const unsigned char *channels);
    bool openOpenDmxDevices();
    // The five widget parameters into parameters; false when the interface
    // did not answer (closed again, tried on the next send) or could not be
    // opened (not tried again).
    bool openProDmxDevices(unsigned char *parameters, bool *retry);
    bool openPort();
    void closePort();
    void sendFrame(const Frame &frame);
    // The port thread: waits for work and runs it.
    void portLoop();
    bool portHasWork() const;
    // With the lock held and the port owned: sends until no channels are
    // waiting, letting go of the lock around every port call.
    void runPort(QMutexLocker &locker);
    // With the lock held: the port closes (the next send opens it again) now,
    // or, when a sender owns it, as soon as the owner's call returns.
    void closeSoon(QMutexLocker &locker);
    static void pause(int ms);

    const QString m_identifier;
    // Touched by the port's owner alone, without the lock.
    std::unique_ptr<FtdiPort> m_port;
    QPointer<QComboBox> m_typeBox;

    // Guards what follows; never held across a port call.
    mutable QMutex m_lock;
    // An opening was tried since the last close.
    bool m_open = false;
    unsigned char m_widgetParameters[5] = {};
    unsigned char m_channels[ChannelCount] = {};
    // Highest channel count asked for since the owner last took the channels.
    int m_pendingCount = 0;
    bool m_dirty = false;
    int m_type = OpenDmx;
    // A thread owns the port (the port thread, or the GUI thread while it
    // closes it).
    bool m_portOwned = false;
    // The owner closes the port when its call returns.
    bool m_closeWanted = false;
    bool m_stop = false;
    // Work for the port thread, or the port came free.
    QWaitCondition m_changed;
    std::thread m_portThread;
    RateWindow m_sentFrames;
};
