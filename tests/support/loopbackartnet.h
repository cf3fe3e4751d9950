#pragma once

#include <QString>

namespace orbeltest {

// For its lifetime, Art-Net nodes see one network adapter: the loopback
// interface, broadcasting into the test's own loopback /24 (such as
// "127.0.38.255"), so that what they send reaches an ArtDmxCapture of that
// network and no other test's.
class LoopbackArtNet
{
public:
    explicit LoopbackArtNet(const QString &broadcast);
    ~LoopbackArtNet();
    LoopbackArtNet(const LoopbackArtNet &) = delete;
    LoopbackArtNet &operator=(const LoopbackArtNet &) = delete;
};

} // namespace orbeltest
