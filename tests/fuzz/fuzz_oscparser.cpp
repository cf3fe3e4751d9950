// Feeds arbitrary datagrams to the OSC parser and delivers what it accepts
// through a dispatcher to a listener, as the port does (views over the
// bytes). The views must agree with the decoded packets, message for
// message, and whatever the parser accepts must encode and parse back to the
// same encoding. An address index's two forms (each key tested, and the tree)
// must find the same keys for every address.
#include "osc/oscaddressindex.h"
#include "osc/oscbundle.h"
#include "osc/oscdatagram.h"
#include "osc/oscdispatcher.h"
#include "osc/osclistener.h"
#include "osc/oscmessage.h"
#include "osc/oscpacket.h"
#include "osc/oscparser.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

struct Target
{
    Target() : listener(static_cast<OSCPort *>(nullptr))
    {
        dispatcher.addListener(QStringLiteral("/"), &listener);
        dispatcher.addListener(QStringLiteral("/a"), &listener);
        listener.addLocalHandler(QStringLiteral("/a/b"), [](OSCMessage *message) {
            double number = 0;
            for (const QVariant &value : message->arguments())
                OSCListener::finiteNumber(value, &number);
        });
        listener.addLocalPrefixHandler(QStringLiteral("/"), [](OSCMessage *message) {
            int number = 0;
            if (!message->arguments().isEmpty())
                OSCListener::intNumber(message->arguments().first(), &number);
        });
    }

    OSCParser parser;
    OSCDispatcher dispatcher;
    OSCListener listener;
};

QVector<OSCAddressIndex::Key> indexKeys()
{
    QVector<OSCAddressIndex::Key> keys;
    for (const QString &text : {QStringLiteral(""), QStringLiteral("/"), QStringLiteral("/a"), QStringLiteral("/a/b"),
                                QStringLiteral("/ab"), QStringLiteral("/a/bc/d"), QStringLiteral("/\u00e9"),
                                QStringLiteral("/\u00e9t\u00e9"), QStringLiteral("/\ufffd"),
                                QStringLiteral("/long/address/of/many/bytes")}) {
        keys.append({text, false});
        keys.append({text, true});
    }
    keys.append({QStringLiteral("/") + QChar(0xD800), false});
    return keys;
}

QList<int> matchesOf(const OSCAddressIndex &index, const OSCMessage &message)
{
    QList<int> found;
    index.forEachMatch(message, [&](int key) { found.append(key); });
    return found;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Target target;
    if (size > 4096)
        return 0;
    const QByteArray datagram = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    QString problem;
    std::unique_ptr<OSCPacket> packet(target.parser.parse(datagram, datagram.size(), &problem));
    OSCDatagram views;
    QString viewProblem;
    const bool viewed = target.parser.parse(datagram, datagram.size(), views, &viewProblem);
    if (viewed != bool(packet) || viewProblem != problem)
        abort();
    if (!packet)
        return 0;
    if (!problem.isEmpty())
        abort(); // a packet and a fault at once

    QList<OSCPacket *> decoded{packet.get()};
    if (packet->isBundle())
        decoded = static_cast<OSCBundle *>(packet.get())->packets();
    if (decoded.size() != views.messageCount())
        abort();
    static const OSCAddressIndex tested(indexKeys().mid(0, OSCAddressIndex::MostKeysTested));
    static const OSCAddressIndex tree(indexKeys().mid(0, OSCAddressIndex::MostKeysTested),
                                      OSCAddressIndex::Form::Tree);
    static const QVector<OSCAddressIndex::Key> keys = indexKeys();
    static const OSCAddressIndex large(keys);
    for (int i = 0; i < views.messageCount(); ++i) {
        const OSCMessage view = views.message(i);
        const auto *message = static_cast<const OSCMessage *>(decoded.at(i));
        if (view.address() != message->address() || view.argumentCount() != message->arguments().size()
            || view.encoded() != message->encoded())
            abort();
        if (matchesOf(tested, view) != matchesOf(tree, view) || matchesOf(tree, view) != matchesOf(tree, *message))
            abort();
        // Keys match the text the address decodes to.
        QList<int> expected;
        for (int k = 0; k < keys.size(); ++k) {
            if (keys[k].exact ? view.address() == keys[k].text : view.address().startsWith(keys[k].text))
                expected.append(k);
        }
        if (matchesOf(large, view) != expected)
            abort();
    }

    target.dispatcher.dispatch(views);
    target.dispatcher.dispatch(packet.get());

    const QByteArray once = packet->encoded();
    std::unique_ptr<OSCPacket> again(target.parser.parse(once, once.size()));
    if (!again || again->encoded() != once)
        abort();
    return 0;
}
