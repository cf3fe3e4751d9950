/*
 * While it lives, replaces Art-Net's adapter list with a single loopback adapter, and clears that
 * source on destruction.
 */
#include "loopbackartnet.h"

#include "artnet/artnetnode.h"

namespace orbeltest {

LoopbackArtNet::LoopbackArtNet(const QString &broadcast)
{
    // The lambda holds its own copy of broadcast, so the copy stays valid after the constructor
    // returns.
    ArtNetNode::setAdapterSource([broadcast] {
        ArtNetAdapter lo;
        lo.name = QStringLiteral("lo");
        lo.address = QHostAddress(QHostAddress::LocalHost);
        lo.broadcast = QHostAddress(broadcast);
        lo.loopback = true;
        return QList<ArtNetAdapter>{lo};
    });
}

LoopbackArtNet::~LoopbackArtNet()
{
    ArtNetNode::setAdapterSource(nullptr);
}

} // namespace orbeltest
