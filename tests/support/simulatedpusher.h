#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QProcess>
#include <QStringList>

namespace orbeltest {

// A stand-in LED controller in a process of its own (tests/pixelpushersim):
// it announces itself to a discovery port on 127.0.0.1 and records the
// pixel datagrams it receives, each with the kernel's receive time.
class SimulatedPusher : public QObject
{
    Q_OBJECT

public:
    struct Packet
    {
        qint64 nanoseconds = 0;
        QByteArray bytes;
        // Seconds since the epoch, as QDateTime counts them.
        double seconds() const { return double(nanoseconds) / 1e9; }
    };

    // Each strip's part of a pixel datagram (its number, then three bytes a
    // LED), by strip number; empty when the datagram does not parse as
    // strips of that many LEDs.
    static QMap<int, QByteArray> stripsIn(const QByteArray &datagram, int leds);

    // options: further "--name value" pairs of the program.
    SimulatedPusher(quint16 discoveryPort, const QStringList &options = {});
    ~SimulatedPusher() override;

    // Starts the program and waits until it receives; false on failure.
    bool start();
    quint16 dataPort() const { return m_dataPort; }

    // One announcement now; returns once it has been sent.
    bool announce();
    // Changes an option for the following announcements.
    void set(const QString &option, const QString &value);
    // Sends the bytes as they stand to the discovery port.
    void sendRaw(const QByteArray &bytes);

    QList<Packet> packets() const { return m_packets; }
    void clearPackets() { m_packets.clear(); }
    // Waits (serving events) until at least count datagrams are in.
    bool waitForPackets(int count, int timeoutMs = 30000);
    QString errors() const;

private:
    void readOutput();
    void command(const QString &line);

    QProcess m_process;
    QStringList m_arguments;
    QByteArray m_pending;
    QList<Packet> m_packets;
    quint16 m_dataPort = 0;
    int m_announced = 0;
};

} // namespace orbeltest
