/*
 * Builds a controller record from an announcement's device part and keeps it current. create
 * checks the header and part size; readDevicePart decodes little-endian fields at fixed offsets
 * and makes the strips, cut to the class bounds. Newer announcements are matched with isSameDevice
 * and merged by updateVariables, or by copyFrom, which raises the changed flag that ends the
 * sender. Frames are handed over by two counters, requests and served, compared by isFrameReady;
 * every change of either wakes waiters through the shared signal mutex and wait condition.
 */
#include "pixMapDevices/pixelpusher/devices/pixelpusher/pixelpusher.h"

#include "pixMapDevices/pixelpusher/devices/pixelpusher/pusherstrip.h"

#include <QDebug>
#include <QtEndian>

namespace {

// A lower header softwareRevision only logs warnings, shown divided by 100 (112 as 1.12); the
// record is still built.
constexpr int FirmwareRevisionNeeded = 112;

// Reads four bytes at offset with no size check of its own.
quint32 u32(const QByteArray &bytes, int offset)
{
    return qFromLittleEndian<quint32>(bytes.constData() + offset);
}

qint16 s16(const QByteArray &bytes, int offset)
{
    return qFromLittleEndian<qint16>(bytes.constData() + offset);
}

int effective(int port)
{
    return port < 1 ? PixelPusher::SenderDefaultPort : port;
}

QString ipText(quint32 ip)
{
    return QStringLiteral("%1.%2.%3.%4").arg(ip >> 24).arg((ip >> 16) & 0xFF).arg((ip >> 8) & 0xFF).arg(ip & 0xFF);
}

} // namespace

PixelPusher::PixelPusher(std::unique_ptr<DeviceHeader> header)
    : m_macText(header->macText)
    , m_header(std::move(header))
{
}

std::shared_ptr<PixelPusher> PixelPusher::create(const QByteArray &devicePart, std::unique_ptr<DeviceHeader> header)
{
    if (!header)
        return nullptr;
    if (header->softwareRevision < FirmwareRevisionNeeded) {
        qWarning().noquote() << "WARNING!  This PixelPusher Library requires firmware revision "
                                    + QString::number(FirmwareRevisionNeeded / 100.0);
        qWarning().noquote() << "WARNING!  This PixelPusher is using "
                                    + QString::number(header->softwareRevision / 100.0);
        qWarning().noquote() << "WARNING!  This is not expected to work.  Please update your PixelPusher.";
    }
    if (devicePart.size() < MinDevicePartSize) {
        qCritical() << "PixelPusher::PixelPusher is fatal. (packet.size() < 28)";
        return nullptr;
    }
    // Plain new because the constructor is private, out of make_shared's reach.
    std::shared_ptr<PixelPusher> record(new PixelPusher(std::move(header)));
    record->readDevicePart(devicePart);
    return record;
}

void PixelPusher::readDevicePart(const QByteArray &d)
{
    // Byte 0 strip count, 1 strips per packet, 2-3 pixels per strip, 32-bit fields at 4 to 20,
    // 16-bit Art-Net values at 24 and 26.
    int strips = quint8(d.at(0));
    maxStripsPerPacket = quint8(d.at(1));
    int pixels = qFromLittleEndian<quint16>(d.constData() + 2);
    updatePeriod = qint64(u32(d, 4));
    powerTotal = qint64(u32(d, 8));
    deltaSequence = qint64(u32(d, 12));
    controllerOrdinal = qint32(u32(d, 16));
    groupOrdinal = qint32(u32(d, 20));
    artnetUniverse = s16(d, 24);
    artnetChannel = s16(d, 26);
    // Read as signed 16 bits; a part of exactly 28 bytes gets AnnouncedDefaultPort.
    port = d.size() > 28 ? int(s16(d, 28)) : AnnouncedDefaultPort;
    if (d.size() > 30) {
        // One flag per byte from offset 30, true when nonzero; bytes the part lacks leave their
        // flags false.
        for (int i = 0; i < 8; ++i)
            stripFlags[i] = 30 + i < d.size() && d.at(30 + i) != 0;
    }
    if (strips > MaxStrips) {
        qWarning().noquote() << QStringLiteral("PixelPusher %1 announces %2 strips; only the first %3 are served.")
                                    .arg(m_macText)
                                    .arg(strips)
                                    .arg(MaxStrips);
        // Announcing 40 strips makes 32.
        strips = MaxStrips;
    }
    if (pixels > MaxPixelsPerStrip) {
        qWarning().noquote() << QStringLiteral("PixelPusher %1 announces %2 pixels per strip; only the first %3 are "
                                               "served.")
                                    .arg(m_macText)
                                    .arg(pixels)
                                    .arg(MaxPixelsPerStrip);
        pixels = MaxPixelsPerStrip;
    }
    // Every strip gets the same pixel count; the list is never resized after this.
    for (int i = 0; i < strips; ++i)
        m_strips.append(new PusherStrip(this, i, pixels));
}

PixelPusher::~PixelPusher()
{
    qDeleteAll(m_strips);
}

DeviceHeader PixelPusher::header() const
{
    QMutexLocker locker(&m_lock);
    return *m_header;
}

quint32 PixelPusher::ipAddress() const
{
    QMutexLocker locker(&m_lock);
    return m_header->ipAddress;
}

PusherStrip *PixelPusher::strip(int index) const
{
    return index >= 0 && index < m_strips.size() ? m_strips.at(index) : nullptr;
}

int PixelPusher::pixelsInStrip(int strip) const
{
    if (m_strips.isEmpty())
        return 0;
    const PusherStrip *s = this->strip(strip);
    return s ? s->length() : 0;
}

bool PixelPusher::isSameDevice(const PixelPusher *other) const
{
    if (other == this)
        return true;
    if (!other)
        return false;
    // Strip 0's length stands for all strips; each ipAddress call locks only its own record.
    return pixelsInStrip(0) == other->pixelsInStrip(0) && stripCount() == other->stripCount()
        && ipAddress() == other->ipAddress() && artnetChannel == other->artnetChannel
        && artnetUniverse == other->artnetUniverse && effective(port) == effective(other->port);
}

void PixelPusher::updateVariables(const PixelPusher &other)
{
    // Only timing: address, strips and port stay, and changed is not raised, so the sender keeps
    // running.
    QMutexLocker locker(&m_lock);
    deltaSequence = other.deltaSequence.load();
    maxStripsPerPacket = other.maxStripsPerPacket.load();
    powerTotal = other.powerTotal.load();
    updatePeriod = other.updatePeriod.load();
}

void PixelPusher::copyFrom(const PixelPusher &other)
{
    // Taken under the other record's lock before ours is locked, so both locks are never held at
    // once.
    const DeviceHeader theirs = other.header();
    {
        QMutexLocker locker(&m_lock);
        m_header->ipAddress = theirs.ipAddress;
        m_header->protocolVersion = theirs.protocolVersion;
        m_header->vendorId = theirs.vendorId;
        m_header->productId = theirs.productId;
        m_header->hardwareRevision = theirs.hardwareRevision;
        m_header->softwareRevision = theirs.softwareRevision;
        m_header->linkSpeed = theirs.linkSpeed;
        controllerOrdinal = other.controllerOrdinal.load();
        deltaSequence = other.deltaSequence.load();
        groupOrdinal = other.groupOrdinal.load();
        maxStripsPerPacket = other.maxStripsPerPacket.load();
        powerTotal = other.powerTotal.load();
        updatePeriod = other.updatePeriod.load();
        artnetChannel = other.artnetChannel.load();
        artnetUniverse = other.artnetUniverse.load();
        port = other.port.load();
        // Only strips both records have get new lengths; the strip list itself keeps its size.
        const int common = qMin(m_strips.size(), other.stripCount());
        for (int i = 0; i < common; ++i)
            m_strips.at(i)->setLength(other.pixelsInStrip(i));
    }
    // Outside the lock; the sender returns at its next check of the flag.
    setChanged(true);
}

void PixelPusher::increaseExtraDelay(qint64 ms)
{
    if (autoThrottle)
        extraDelay += ms;
}

void PixelPusher::decreaseExtraDelay(qint64 ms)
{
    qint64 now = extraDelay.load();
    // On a failed exchange now is reloaded and the clamp retried: 3 minus 5 stores 0.
    while (!extraDelay.compare_exchange_weak(now, qMax<qint64>(0, now - ms))) {
    }
}

void PixelPusher::setChanged(bool changed)
{
    // Lowering the flag wakes nobody.
    m_changed = changed;
    if (changed)
        wakeSenders();
}

void PixelPusher::setFrameReady(bool ready)
{
    if (ready) {
        // With requests 5 and served 5 no frame is ready; this makes requests 6, ready until
        // frameServed(6).
        ++m_frameRequests;
        wakeSenders();
    } else {
        // Served catches up with every request so far, so nothing stays ready.
        frameServed(m_frameRequests.load());
    }
}

void PixelPusher::frameServed(quint64 requests)
{
    quint64 served = m_framesServed.load();
    // Served only moves forward: with served 7, a call with 6 changes nothing.
    while (served < requests && !m_framesServed.compare_exchange_weak(served, requests)) {
    }
    // Wakes waitFrameServed callers as well as senders.
    wakeSenders();
}

bool PixelPusher::waitFrameServed(QDeadlineTimer deadline) const
{
    QMutexLocker locker(&m_signalMutex);
    while (isFrameReady()) {
        // A wake may come from another flag, so the loop tests again; on time-out it reports the
        // state as it stands.
        if (!m_signal.wait(&m_signalMutex, deadline))
            return !isFrameReady();
    }
    return true;
}

void PixelPusher::wakeSenders()
{
    // Taken so that a sender between its test of the flags and its wait
    // cannot miss the wake-up.
    QMutexLocker locker(&m_signalMutex);
    m_signal.wakeAll();
}

void PixelPusher::invalidateCorrection()
{
    for (PusherStrip *s : qAsConst(m_strips))
        s->invalidateCorrection();
}

void PixelPusher::setCorrectionEnabled(bool enabled)
{
    for (PusherStrip *s : qAsConst(m_strips))
        s->setUseCorrection(enabled);
}

int PixelPusher::effectivePort() const
{
    return effective(port);
}

QString PixelPusher::description() const
{
    return QStringLiteral("Mac: ") + m_macText + QStringLiteral(", IP: ")
         + QStringLiteral("IP(%1), ").arg(ipText(ipAddress()))
         + QStringLiteral(" # Strips(%1) Max Strips Per Packet(%2) PixelsPerStrip (%3) Update Period (%4) Power "
                          "Total (%5) Delta Sequence (%6) Group (%7) Controller (%8)")
               .arg(stripCount())
               .arg(maxStripsPerPacket.load())
               .arg(pixelsInStrip(0))
               .arg(updatePeriod.load())
               .arg(powerTotal.load())
               .arg(deltaSequence.load())
               .arg(groupOrdinal.load())
               .arg(controllerOrdinal.load());
}
