#pragma once

#include "pixMapDevices/dmxdevicebase.h"

#include <QHostAddress>
#include <QMutex>
#include <QPointer>

#include <QComboBox>
#include <QLineEdit>

// One DMX universe sent over Ethernet as Art-Net: bound to the local IPv4
// address it sends from, a subnet and a universe. Packets go to the
// adapter's directed broadcast, or to the unicast destination the user
// names. sendDMX hands the universe to its node, which paces what goes on
// the wire (ArtNETNodesManager): it never waits for the network. It belongs
// to its holder and dies with it.
class ArtNetDMXDevice : public DMXDeviceBase
{
    Q_OBJECT

public:
    explicit ArtNetDMXDevice(WorkContext *context);
    ~ArtNetDMXDevice() override;

    void release() override;
    QWidget *settingsWidget() override;
    void sendDMX(int start, const QVector<unsigned char> &data) override;
    // Sends the universe at once and gives its port up: no keep-alive.
    void sendLastDMX(int start, const QVector<unsigned char> &data) override;
    qint64 key() const override;
    // The packets of its universe's port in the last second.
    double sentFrameRate() const override;
    QString title() const override;
    QString description() const override;
    void save(QDataStream &stream) override;
    void load(QDataStream &stream, int version) override;

    QHostAddress address() const;
    // Null: the adapter's broadcast.
    QHostAddress destination() const;
    int subnet() const;
    int universe() const;
    int port() const;
    // The channel values as they stand (a copy).
    QByteArray channels() const;

    // The panel's controls while a panel exists (tests drive them).
    QComboBox *adapterBox() const { return m_adapterBox; }
    QComboBox *subnetBox() const { return m_subnetBox; }
    QComboBox *universeBox() const { return m_universeBox; }
    QLineEdit *destinationEdit() const { return m_destinationEdit; }

public slots:
    void fetchNetworkInterfaces();
    void choiceAdapter(int index);
    void portChanged(int port);
    void subnetChanged(int subnet);
    void universeChanged(int universe);
    // A unicast destination as text; empty for the broadcast. Text that is
    // no IPv4 address is refused and the field shows the current one again.
    void destinationChanged(const QString &text);

private:
    // The universe as sent so far gets one black frame to the destination,
    // and its port is given up; nothing when nothing was sent. Under m_lock.
    void leaveOutput(const QHostAddress &destination);
    void resetOutput();
    void rebind(const QHostAddress &address, int subnet, int universe);
    void showDestination();
    void tellAdapterLost(const QHostAddress &lost);

    QPointer<QComboBox> m_adapterBox;
    QPointer<QComboBox> m_subnetBox;
    QPointer<QComboBox> m_universeBox;
    QPointer<QLineEdit> m_destinationEdit;

    // Guards the channels and the binding: sends come from other threads.
    // Taken before the nodes manager's lock.
    mutable QMutex m_lock;
    unsigned char m_channels[ChannelCount];
    // Channels 1 .. m_length go on the wire: the highest any send wrote.
    int m_length = 0;
    QHostAddress m_address;
    // Stored in projects as the second address; never anything but null or
    // an IPv4 address.
    QHostAddress m_destination;
    int m_port = 6454;
    // Set once the address was picked in the box or read from a project.
    bool m_addressChosen = false;
    int m_subnet = 0;
    int m_universe = 0;
};
