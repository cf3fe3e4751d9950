/*
 * Runs the simulated pixel controller program and parses its standard output as it arrives. A
 * "ready PORT" line sets the data port, "announced N" sets the announcement count, and "packet
 * SEC.NSEC HEX" records a received datagram. Commands go to its standard input one line at a time.
 * start, announce and waitForPackets serve events through qWaitFor, so readOutput runs while they
 * wait for the awaited line.
 */
#include "simulatedpusher.h"

#include <QtTest>

#ifndef ORBEL_PIXELPUSHER_SIM
#error "the build names the simulated controller's program"
#endif

namespace orbeltest {

namespace {

constexpr int WaitMs = 30000;

} // namespace

SimulatedPusher::SimulatedPusher(quint16 discoveryPort, const QStringList &options)
    : m_arguments(QStringList{"--discovery-port", QString::number(discoveryPort)} + options)
{
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    connect(&m_process, &QProcess::readyReadStandardOutput, this, &SimulatedPusher::readOutput);
}

SimulatedPusher::~SimulatedPusher()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // The final wait lets the process end before the QProcess member is destroyed, whether it quit
    // or was killed.
    command(QStringLiteral("quit"));
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(WaitMs))
        m_process.kill();
    m_process.waitForFinished(WaitMs);
}

QMap<int, QByteArray> SimulatedPusher::stripsIn(const QByteArray &datagram, int leds)
{
    QMap<int, QByteArray> strips;
    // After a 4-byte header, each strip takes one number byte plus three bytes per LED. With leds
    // = 2 a part is 7 bytes: an 18-byte datagram gives strips at 4 and 11, while a 17-byte one
    // returns empty because the second part would end past it. A repeated strip number keeps the
    // later part.
    const int part = 1 + 3 * leds;
    for (int at = 4; at < datagram.size(); at += part) {
        if (at + part > datagram.size())
            return {};
        strips.insert(quint8(datagram.at(at)), datagram.mid(at, part));
    }
    return strips;
}

bool SimulatedPusher::start()
{
    m_process.start(QStringLiteral(ORBEL_PIXELPUSHER_SIM), m_arguments);
    if (!m_process.waitForStarted(WaitMs))
        return false;
    // This stops early if the program ends, but succeeds only once a "ready" line has set a data
    // port.
    return QTest::qWaitFor([this] { return m_dataPort != 0 || m_process.state() == QProcess::NotRunning; },
                           WaitMs)
        && m_dataPort != 0;
}

void SimulatedPusher::command(const QString &line)
{
    m_process.write(line.toUtf8() + '\n');
    m_process.waitForBytesWritten(WaitMs);
}

bool SimulatedPusher::announce()
{
    // The count is taken before the command, so only an announcement made after it satisfies the
    // wait.
    const int before = m_announced;
    command(QStringLiteral("announce"));
    return QTest::qWaitFor([&] { return m_announced > before; }, WaitMs);
}

void SimulatedPusher::set(const QString &option, const QString &value)
{
    command(QStringLiteral("set %1 %2").arg(option, value));
}

void SimulatedPusher::sendRaw(const QByteArray &bytes)
{
    command(QStringLiteral("raw ") + QString::fromLatin1(bytes.toHex()));
}

bool SimulatedPusher::waitForPackets(int count, int timeoutMs)
{
    return QTest::qWaitFor([&] { return m_packets.size() >= count; }, timeoutMs);
}

QString SimulatedPusher::errors() const
{
    // Reading takes the bytes out of the process buffer, so a second call returns only the errors
    // written since.
    return QString::fromUtf8(const_cast<QProcess &>(m_process).readAllStandardError());
}

void SimulatedPusher::readOutput()
{
    // Incomplete trailing output stays in m_pending until its newline arrives. Lines with an
    // unknown first word are dropped.
    m_pending += m_process.readAllStandardOutput();
    int end;
    while ((end = m_pending.indexOf('\n')) >= 0) {
        const QList<QByteArray> parts = m_pending.left(end).split(' ');
        m_pending.remove(0, end + 1);
        if (parts.value(0) == "ready") {
            m_dataPort = quint16(parts.value(1).toUInt());
        } else if (parts.value(0) == "announced") {
            m_announced = parts.value(1).toInt();
        } else if (parts.value(0) == "packet") {
            const QList<QByteArray> time = parts.value(1).split('.');
            Packet packet;
            // Whole seconds times 10⁹ plus the fraction read as nanoseconds: "12.000000500" gives
            // 12000000500.
            packet.nanoseconds = time.value(0).toLongLong() * 1000000000LL + time.value(1).toLongLong();
            packet.bytes = QByteArray::fromHex(parts.value(2));
            m_packets.append(packet);
        }
    }
}

} // namespace orbeltest
