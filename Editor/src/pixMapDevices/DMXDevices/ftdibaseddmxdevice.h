#pragma once

#include "ftdi/ftdiport.h"
#include "pixMapDevices/dmxdevicebase.h"

#include <QByteArray>
#include <QMap>
#include <QMutex>
#include <QPointer>
#include <QWaitCondition>

#include <functional>
#include <memory>

#include <QComboBox>

// A DMX interface on an FTDI USB serial chip, as "Enttec Open DMX" (the host
// makes the signal: break, start code, 512 channels at 250 kbaud) or
// "Enttec DMX Pro" (framed messages to the interface's own processor). It
// opens lazily on the first send. The USB device manager owns the objects.
//
// Threads: sendDMX from any thread, everything else on the GUI thread. The
// port's calls block (the Pro's opening pauses and waits for replies, a
// write may wait for libftdi's time-out), so the object's lock guards its
// state only and is let go around every port call: one sender at a time
// owns the port and runs the opening and the frame writes (a send that
// finds the port owned leaves its channels to the owner, so the newest
// values go out). The GUI thread never waits for the port: a type change or
// a departure that finds it owned asks the owner to close it once its call
// returns. Only the destructor waits for the owner, as the port cannot go
// while in use. The lock is the innermost one: callers (a holder's locks)
// may hold theirs while they call in, and nothing is called from inside it.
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
    // A thread owns the port (a sender, or the GUI thread while it closes it).
    bool m_portOwned = false;
    // The owner closes the port when its call returns.
    bool m_closeWanted = false;
    QWaitCondition m_portFree;
};
