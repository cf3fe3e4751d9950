#include "artnet/artnetnode.h"
#include "testsupport.h"

#include <QNetworkDatagram>
#include <QUdpSocket>

namespace {

QList<ArtNetAdapter> loopbackOnly()
{
    ArtNetAdapter lo;
    lo.name = QStringLiteral("lo");
    lo.address = QHostAddress(QHostAddress::LocalHost);
    lo.loopback = true;
    return {lo};
}

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

// A receiver for packets sent to 127.0.0.1:6454: bound to the address
// itself, it is chosen over the node's own socket on the wildcard address.
struct Receiver
{
    QUdpSocket socket;
    bool bind()
    {
        // ShareAddress and ReuseAddressHint let this socket share UDP 6454 with the node's own
        // socket.
        return socket.bind(QHostAddress::LocalHost, ArtNetNode::UdpPort,
                           QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint);
    }
    QByteArray next()
    {
        // Waits up to ten seconds. An empty array on timeout makes the caller's comparison fail
        // instead of blocking.
        if (!socket.hasPendingDatagrams() && !socket.waitForReadyRead(10000))
            return QByteArray();
        return socket.receiveDatagram().data();
    }
};

} // namespace

class TestArtNetNode : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { ArtNetNode::setAdapterSource(loopbackOnly); }
    void packetLayout();
    void onlyIPv4Nodes();
    void sendsEvenLengthsWithSequences();
    void sequenceWrapsPastZero();
    void portsKeepTheirOwnAddress();
    void refusesBadArguments();
    void answersPollPerPort();
    void releasedPortIsNotAdvertised();
    void unicastPollAnsweredByTheNodeOfItsAddress();
    void pacedOutputSendsTheNewest();
    void stopAndStartAgain();
};

void TestArtNetNode::packetLayout()
{
    const unsigned char data[4] = {1, 2, 0xFE, 0xFF};
    const QByteArray packet = ArtNetNode::artDmxPacket(7, 2, 0x25, 0x01, data, 4);
    // Expected bytes: the 8-byte ID with its trailing zero, opcode bytes 0x00 0x50, version 0 14,
    // then the arguments in order (7, 2, 0x25, 0x01), the length big-endian as 0x00 0x04, and the
    // four data bytes.
    QCOMPARE(packet, QByteArray("Art-Net", 8) + bytes({0x00, 0x50, 0, 14, 7, 2, 0x25, 0x01, 0x00, 0x04, 1, 2, 0xFE, 0xFF}));

    QVector<unsigned char> full(512, 0xAB);
    const QByteArray big = ArtNetNode::artDmxPacket(1, 0, 0, 0, full.constData(), 512);
    // An 18-byte header. With 512 channels the length is written as 0x02 0x00 at offsets 16 and
    // 17.
    QCOMPARE(big.size(), 18 + 512);
    QCOMPARE(big.mid(16, 2), bytes({0x02, 0x00}));
}

void TestArtNetNode::onlyIPv4Nodes()
{
    QVERIFY(!ArtNetNode::create(QHostAddress(QStringLiteral("::1"))));
    QVERIFY(!ArtNetNode::create(QHostAddress()));
    auto node = ArtNetNode::create(QHostAddress::LocalHost);
    QVERIFY(node);
    // Loopback has no broadcast: packets stay with the address.
    QCOMPARE(node->broadcastAddress(), QHostAddress(QHostAddress::LocalHost));

    ArtNetNode::setAdapterSource([] {
        ArtNetAdapter eth;
        eth.address = QHostAddress(QStringLiteral("10.1.2.3"));
        eth.broadcast = QHostAddress(QStringLiteral("10.1.255.255"));
        return QList<ArtNetAdapter>{eth};
    });
    QCOMPARE(ArtNetNode::create(QHostAddress(QStringLiteral("10.1.2.3")))->broadcastAddress(),
             QHostAddress(QStringLiteral("10.1.255.255")));
    ArtNetNode::setAdapterSource(loopbackOnly);
}

void TestArtNetNode::sendsEvenLengthsWithSequences()
{
    Receiver receiver;
    QVERIFY(receiver.bind());
    auto node = ArtNetNode::create(QHostAddress::LocalHost);
    node->setPortType(1, ArtNetNode::PortCanInput, 0);
    // Net 0, subnet 2, universe 5 travel as 0 and the single byte 0x25, with the subnet in the
    // high nibble.
    node->setPortAddress(1, 0, 2, 5);
    QVERIFY(node->start());
    QCOMPARE(node->boundPort(), ArtNetNode::UdpPort);

    const unsigned char data[3] = {10, 20, 30};
    QVERIFY(node->sendDmx(1, 3, data));
    QVERIFY(node->sendDmx(1, 1, data));
    const QByteArray first = receiver.next();
    const QByteArray second = receiver.next();
    // Odd lengths gain one dark channel.
    QCOMPARE(first.mid(12), bytes({1, 1, 0x25, 0, 0, 4, 10, 20, 30, 0}));
    // One channel becomes two, and the sequence on the same port advances to 2.
    QCOMPARE(second.mid(12), bytes({2, 1, 0x25, 0, 0, 2, 10, 0}));
}

void TestArtNetNode::sequenceWrapsPastZero()
{
    Receiver receiver;
    QVERIFY(receiver.bind());
    auto node = ArtNetNode::create(QHostAddress::LocalHost);
    node->setPortAddress(0, 0, 0, 0);
    QVERIFY(node->start());
    const unsigned char data[2] = {1, 2};
    QVector<int> sequences;
    for (int i = 0; i < 257; ++i) {
        QVERIFY(node->sendDmx(0, 2, data));
        sequences.append(quint8(receiver.next().at(12)));
    }
    QCOMPARE(sequences.at(0), 1);
    // The sequence runs 1 to 255 and then returns to 1, never using 0, so the 256th send carries 1
    // and the 257th carries 2.
    QCOMPARE(sequences.at(254), 255);
    QCOMPARE(sequences.at(255), 1);
    QCOMPARE(sequences.at(256), 2);
}

void TestArtNetNode::portsKeepTheirOwnAddress()
{
    Receiver receiver;
    QVERIFY(receiver.bind());
    auto node = ArtNetNode::create(QHostAddress::LocalHost);
    node->setSubnet(0);
    node->setPortAddress(0, 0, 0, 3);
    node->setPortAddress(1, 1, 2, 3);
    QVERIFY(node->start());
    const unsigned char data[2] = {9, 9};
    QVERIFY(node->sendDmx(0, 2, data));
    QVERIFY(node->sendDmx(1, 2, data));
    const QByteArray a = receiver.next(), b = receiver.next();
    QCOMPARE(a.mid(13, 3), bytes({0, 0x03, 0}));
    // Bytes 13 to 15 are the physical port, subnet and universe packed into one byte, then net.
    // Port 1 at net 1, subnet 2, universe 3 gives 1, 0x23, 1, even though the node-wide subnet was
    // set to 0.
    QCOMPARE(b.mid(13, 3), bytes({1, 0x23, 1}));
}

void TestArtNetNode::refusesBadArguments()
{
    auto node = ArtNetNode::create(QHostAddress::LocalHost);
    const unsigned char data[2] = {1, 2};
    node->setPortAddress(0, 0, 0, 0);
    QVERIFY(!node->sendDmx(0, 2, data)); // not started
    QVERIFY(node->start());
    QVERIFY(!node->sendDmx(2, 2, data)); // port without an address
    // Indices 4 and -1 are refused, lengths 0 and 513 fall outside 1..512, and null data is
    // refused.
    QVERIFY(!node->sendDmx(4, 2, data));
    QVERIFY(!node->sendDmx(-1, 2, data));
    QVERIFY(!node->sendDmx(0, 0, data));
    QVERIFY(!node->sendDmx(0, 513, data));
    QVERIFY(!node->sendDmx(0, 2, nullptr));
}

void TestArtNetNode::answersPollPerPort()
{
    auto node = ArtNetNode::create(QHostAddress::LocalHost);
    node->setShortName(QByteArrayLiteral("Orbel-server"));
    node->setLongName(QByteArrayLiteral("Kordalin Orbel pixel server"));
    node->setPortType(0, ArtNetNode::PortCanInput, 0);
    node->setPortAddress(0, 0, 0, 1);
    node->setPortType(2, ArtNetNode::PortCanInput, 0);
    node->setPortAddress(2, 0, 2, 7);
    QVERIFY(node->start());

    QUdpSocket poller;
    QVERIFY(poller.bind(QHostAddress(QHostAddress::LocalHost), 0));
    // An ArtPoll: the ID, opcode bytes 0x00 0x20, version 0 14 and two zero bytes.
    const QByteArray poll = QByteArray("Art-Net", 8) + bytes({0x00, 0x20, 0, 14, 0, 0});
    poller.writeDatagram(poll, QHostAddress::LocalHost, ArtNetNode::UdpPort);
    QVector<QByteArray> replies;
    while (replies.size() < 2 && (poller.hasPendingDatagrams() || poller.waitForReadyRead(10000)))
        replies.append(poller.receiveDatagram().data());
    QCOMPARE(replies.size(), 2);
    for (const QByteArray &reply : replies) {
        // Each reply is 239 bytes: opcode bytes 0x00 0x21, the node's IPv4 address, then 6454
        // little-endian as 0x36 0x19, and the short name from offset 26.
        QCOMPARE(reply.size(), 239);
        QCOMPARE(reply.left(10), QByteArray("Art-Net", 8) + bytes({0x00, 0x21}));
        QCOMPARE(reply.mid(10, 6), bytes({127, 0, 0, 1, 0x36, 0x19}));
        QCOMPARE(reply.mid(26, 12), QByteArray("Orbel-server"));
        // Offsets 173 and 174 hold 1 and 0x40 in every reply.
        QCOMPARE(quint8(reply.at(173)), quint8(1));
        QCOMPARE(quint8(reply.at(174)), quint8(0x40));
    }
    // Port 0 in subnet 0 universe 1, port 2 in subnet 2 universe 7.
    QCOMPARE(replies.at(0).mid(18, 2), bytes({0, 0}));
    QCOMPARE(quint8(replies.at(0).at(186)), quint8(1));
    // Offset 186 is the port's universe, and offset 211 is the port index plus one: port 0 gives
    // 1, port 2 gives 3.
    QCOMPARE(quint8(replies.at(0).at(211)), quint8(1));
    QCOMPARE(replies.at(1).mid(18, 2), bytes({0, 2}));
    QCOMPARE(quint8(replies.at(1).at(186)), quint8(7));
    QCOMPARE(quint8(replies.at(1).at(211)), quint8(3));

    // Not a poll, or not Art-Net: no answer.
    poller.writeDatagram(QByteArray("Art-Net", 8) + bytes({0x00, 0x50, 0, 14}), QHostAddress::LocalHost,
                         ArtNetNode::UdpPort);
    poller.writeDatagram(QByteArray("garbage"), QHostAddress::LocalHost, ArtNetNode::UdpPort);
    // The ArtDmx and garbage datagrams go out before the poll, so if the first thing back is a
    // reply, neither of them was answered.
    poller.writeDatagram(poll, QHostAddress::LocalHost, ArtNetNode::UdpPort);
    QVector<QByteArray> after;
    while (after.size() < 2 && (poller.hasPendingDatagrams() || poller.waitForReadyRead(10000)))
        after.append(poller.receiveDatagram().data());
    QCOMPARE(after.size(), 2);
    QCOMPARE(after.at(0).mid(8, 2), bytes({0x00, 0x21}));
}

namespace {

// A poll sent to the address, and the replies that come back to it.
QVector<QByteArray> pollReplies(const QHostAddress &to, int expected)
{
    QUdpSocket poller;
    if (!poller.bind(QHostAddress(QHostAddress::LocalHost), 0))
        return {};
    poller.writeDatagram(QByteArray("Art-Net", 8) + bytes({0x00, 0x20, 0, 14, 0, 0}), to, ArtNetNode::UdpPort);
    QVector<QByteArray> replies;
    // Waits up to ten seconds for each expected reply. With expected 0, only the 300 ms wait below
    // runs, so a silent node yields an empty list.
    while (replies.size() < expected && (poller.hasPendingDatagrams() || poller.waitForReadyRead(10000)))
        replies.append(poller.receiveDatagram().data());
    // Anything more than expected would have come with these.
    while (poller.hasPendingDatagrams() || poller.waitForReadyRead(300))
        replies.append(poller.receiveDatagram().data());
    return replies;
}

} // namespace

void TestArtNetNode::releasedPortIsNotAdvertised()
{
    auto node = ArtNetNode::create(QHostAddress::LocalHost);
    node->setPortAddress(0, 0, 0, 1);
    node->setPortAddress(1, 0, 0, 2);
    QVERIFY(node->start());
    QCOMPARE(pollReplies(QHostAddress::LocalHost, 2).size(), 2);

    // After port 1 is released, only port 0 is advertised (universe 1 at offset 186), and both
    // setDmx and sendDmx refuse the released port.
    node->releasePort(1);
    const QVector<QByteArray> replies = pollReplies(QHostAddress::LocalHost, 1);
    QCOMPARE(replies.size(), 1);
    QCOMPARE(quint8(replies.first().at(186)), quint8(1));
    const unsigned char data[2] = {1, 2};
    QVERIFY(!node->setDmx(1, 2, data));
    QVERIFY(!node->sendDmx(1, 2, data));
}

// Both nodes share UDP 6454 on the wildcard address: the kernel hands a
// unicast poll to one socket, yet each address answers with its own ports.
void TestArtNetNode::unicastPollAnsweredByTheNodeOfItsAddress()
{
    const QHostAddress second(QStringLiteral("127.0.0.2"));
    auto first = ArtNetNode::create(QHostAddress::LocalHost);
    auto other = ArtNetNode::create(second);
    first->setPortAddress(0, 0, 0, 4);
    other->setPortAddress(0, 0, 0, 9);
    QVERIFY(first->start());
    QVERIFY(other->start());
    // Three rounds, so a pass cannot come from the kernel happening to pick the right socket once.
    for (int round = 0; round < 3; ++round) {
        const QVector<QByteArray> fromFirst = pollReplies(QHostAddress::LocalHost, 1);
        QCOMPARE(fromFirst.size(), 1);
        // Offset 10 holds the answering node's own IPv4 address, and offset 186 holds its port's
        // universe.
        QCOMPARE(fromFirst.first().mid(10, 4), bytes({127, 0, 0, 1}));
        QCOMPARE(quint8(fromFirst.first().at(186)), quint8(4));
        const QVector<QByteArray> fromOther = pollReplies(second, 1);
        QCOMPARE(fromOther.size(), 1);
        QCOMPARE(fromOther.first().mid(10, 4), bytes({127, 0, 0, 2}));
        QCOMPARE(quint8(fromOther.first().at(186)), quint8(9));
    }
    // A stopped node no longer answers, whichever socket takes the poll.
    other->stop();
    // With expected 0 this only waits out the 300 ms, so any reply from the stopped node would
    // show up here.
    QVERIFY(pollReplies(second, 0).isEmpty());
    QCOMPARE(pollReplies(QHostAddress::LocalHost, 1).size(), 1);
}

// Writes faster than the refresh rate: the first goes at once, the newest
// follows one period later, the ones between never go; unchanged, the
// universe goes again on its own.
void TestArtNetNode::pacedOutputSendsTheNewest()
{
    Receiver receiver;
    QVERIFY(receiver.bind());
    auto node = ArtNetNode::create(QHostAddress::LocalHost);
    node->setPortAddress(0, 0, 0, 0);
    // At 10 Hz one refresh period is 100 ms, and the five writes below are made back to back.
    node->setRefreshRate(10);
    QCOMPARE(node->refreshRate(), 10);
    QVERIFY(node->start());
    for (int value = 1; value <= 5; ++value) {
        const unsigned char data[2] = {quint8(value), quint8(value)};
        QVERIFY(node->setDmx(0, 2, data));
    }
    QVector<int> values;
    while (!values.contains(5)) {
        const QByteArray packet = receiver.next();
        QVERIFY(!packet.isEmpty());
        values.append(quint8(packet.at(18)));
    }
    // At most two packets: the first write at once and the newest one period later. Values 2 to 4
    // never go out.
    QVERIFY2(values.size() <= 2, qPrintable(QString::number(values.size())));
    QCOMPARE(values.last(), 5);
    const QByteArray again = receiver.next();
    QCOMPARE(again.mid(18), bytes({5, 5}));
    // The resent, unchanged universe takes the next sequence: after packets carrying 1 and 5 it
    // carries 3.
    QCOMPARE(quint8(again.at(12)), quint8(values.size() + 1));
    QVERIFY(node->packetRate(0) >= 1.0);
}

void TestArtNetNode::stopAndStartAgain()
{
    Receiver receiver;
    QVERIFY(receiver.bind());
    auto node = ArtNetNode::create(QHostAddress::LocalHost);
    node->setPortAddress(0, 0, 0, 0);
    QVERIFY(node->start());
    QVERIFY(node->start());
    node->stop();
    QVERIFY(!node->isRunning());
    const unsigned char data[2] = {4, 5};
    QVERIFY(!node->sendDmx(0, 2, data));
    QVERIFY(node->start());
    QVERIFY(node->sendDmx(0, 2, data));
    QCOMPARE(receiver.next().mid(18), bytes({4, 5}));
    node.reset();
}

ORBEL_TEST_MAIN(TestArtNetNode)
#include "tst_artnetnode.moc"
