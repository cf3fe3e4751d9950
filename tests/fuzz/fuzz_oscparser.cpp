// Feeds arbitrary datagrams to the OSC parser and delivers what it accepts
// through a dispatcher to a listener, as the port does (views over the
// bytes). The views must agree with the decoded packets, message for
// message, and whatever the parser accepts must encode and parse back to the
// same encoding.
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
    for (int i = 0; i < views.messageCount(); ++i) {
        const OSCMessage view = views.message(i);
        const auto *message = static_cast<const OSCMessage *>(decoded.at(i));
        if (view.address() != message->address() || view.argumentCount() != message->arguments().size()
            || view.encoded() != message->encoded())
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
