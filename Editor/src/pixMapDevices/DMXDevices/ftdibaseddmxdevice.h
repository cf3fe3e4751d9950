#pragma once

#include "ftdi/ftdiport.h"
#include "pixMapDevices/dmxdevicebase.h"

#include <QByteArray>
#include <QMap>
#include <QMutex>
#include <QPointer>

#include <functional>
#include <memory>

#include <QComboBox>

// A DMX interface on an FTDI USB serial chip, as "Enttec Open DMX" (the host
// makes the signal: break, start code, 512 channels at 250 kbaud) or
// "Enttec DMX Pro" (framed messages to the interface's own processor). It
// opens lazily on the first send. The USB device manager owns the objects.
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
    void initUI(QWidget *panel);
    bool writeProMessage(int label, const unsigned char *payload, int length);
    bool readProMessage(int label, unsigned char *destination, int size);
    bool readByte(unsigned char *byte);
    void sendOpenDmxFrame();
    bool openOpenDmxDevices();
    void openProDmxDevices();
    bool openPort();
    void closeLocked();
    static void pause(int ms);

    const QString m_identifier;
    bool m_open = false;
    std::unique_ptr<FtdiPort> m_port;
    unsigned char m_widgetParameters[5] = {};
    unsigned char m_channels[ChannelCount] = {};
    QPointer<QComboBox> m_typeBox;
    int m_type = OpenDmx;
    // Covers the opening, the copy, the frame write and the closing.
    mutable QMutex m_lock;
};
