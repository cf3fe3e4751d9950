#pragma once

#include <QDataStream>
#include <QObject>
#include <QString>
#include <QVector>

#include <atomic>

class QWidget;
class WorkContext;

// One DMX universe of 512 channels that can be written from any channel on:
// the interface every DMX output driver offers its holder. The kind codes
// are stored in projects.
//
// sendDMX may be entered from the pixel sender thread, the GUI thread and a
// camera scan at once: each driver serialises its channel buffer and its
// transfer. Everything else runs on the GUI thread.
class DMXDeviceBase : public QObject
{
    Q_OBJECT

public:
    enum Kind {
        NoKind = 0,
        ArtNetKind = 1,
        DEUSBKind = 101,
        UsbLibKind = 200,
        VellemanKind = 201,
        SunliteKind = 202,
        AnymaKind = 203,
        EuroliteProKind = 204,
        FTDIKind = 300,
    };
    static constexpr int ChannelCount = 512;
    // The kind of interface as a user knows it.
    static QString kindName(int kind);

    explicit DMXDeviceBase(WorkContext *context);
    ~DMXDeviceBase() override;

    // The holder lets go of the interface. Interfaces that belong to their
    // holder destroy themselves here; those of the USB device manager stay.
    virtual void release();
    // A new settings panel on every call (null when the driver has none).
    virtual QWidget *settingsWidget() = 0;
    // Writes data to the channels from the 0-based start on and sends the
    // universe. Bytes past channel 512 are dropped; a negative start is
    // refused. Channels not covered keep their last values.
    virtual void sendDMX(int start, const QVector<unsigned char> &data) = 0;
    // The output's last send: as sendDMX, but an interface that repeats its
    // universe by itself (a network node's keep-alive) then falls silent
    // until the next sendDMX.
    virtual void sendLastDMX(int start, const QVector<unsigned char> &data);
    // Identifies the physical interface or universe across runs.
    virtual qint64 key() const;
    // Frames a second that really went out in the last second, for an
    // interface that paces its own output; -1 for one that sends a frame
    // on every sendDMX (its caller counts those).
    virtual double sentFrameRate() const;
    virtual QString title() const = 0;
    virtual QString description() const = 0;
    virtual void save(QDataStream &stream);
    virtual void load(QDataStream &stream, int version);

    int id = 0;
    int kind = NoKind;

    // False while the physical interface is unplugged: sends do nothing and
    // the object waits to be found again. Any thread.
    bool isConnected() const { return m_connected.load(); }
    void setConnected(bool connected);

    // Copies data into a 512-byte channel buffer from start on and returns
    // how many channels to send (the highest written + 1; 1 for empty data
    // or a start past the universe; 512 when data was cut off, with the
    // warning "Oversize buffer with DMX data"), or 0 for a negative start,
    // which is refused with a warning and writes nothing.
    static int copyChannels(unsigned char *buffer, int start, const QVector<unsigned char> &data);

signals:
    void titleChanged();
    // The interface went away or came back.
    void connectionChanged(bool connected);

private:
    std::atomic<bool> m_connected{true};
};
