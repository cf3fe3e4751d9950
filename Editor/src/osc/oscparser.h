#pragma once

#include <QByteArray>
#include <QString>

class OSCDatagram;
class OSCPacket;

// Turns one received datagram into an OSC packet: an OSCMessage, or an
// OSCBundle holding the messages of the datagram's bundle and of every bundle
// nested in it, flattened in datagram order. Time tags are read over, not
// kept.
//
// The datagram comes from the network, so everything in it is checked against
// its end before use, and a datagram with any fault is dropped whole: a
// bundle is never half applied. Faults are: a size that is not a multiple of
// 4, a string without its terminating zero or with non-zero padding, an
// address not starting with '/', a type-tag string not starting with ',', a
// type tag of unknown size (none of T F i h f d s b and the skipped tags
// below), an argument or bundle element that passes its end, and bundles
// nested deeper than MaxBundleDepth.
//
// A message that ends after its address (OSC without type tags) has no
// arguments; an empty blob adds no argument. The optional and newer tags,
// whose sizes are known, are read over and add no argument: N I [ ] (no
// data), c r m (4 bytes), t (8 bytes), S (a string). Floats and doubles are carried
// as they come, NaN and infinities included: whoever puts a number into a
// model checks it (OSCListener::finiteNumber).
class OSCParser
{
public:
    // The top-level bundle counts as the first level.
    static constexpr int MaxBundleDepth = 8;

    // Reads the first size bytes of the datagram. Returns a new packet that the
    // caller owns, or null. When null comes from a fault, problem (if given)
    // says what was wrong; it stays empty when the datagram was sound but held
    // nothing to deliver (a bundle without messages).
    OSCPacket *parse(const QByteArray &datagram, int size, QString *problem = nullptr) const;

    // The same checks, without decoding anything: into holds where the
    // messages lie (nothing when false is returned), as views over datagram's
    // bytes, which must outlive them. This is what the port delivers from.
    bool parse(const QByteArray &datagram, int size, OSCDatagram &into, QString *problem = nullptr) const;
};
