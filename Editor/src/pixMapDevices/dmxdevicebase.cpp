/*
 * Holds what DMX output drivers share: the stored id and kind, the user-facing kind names, the
 * connection flag with its change signals, and copying channel data into a 512-byte universe with
 * range checks. Drivers supply sendDMX, the settings panel, the title and the description.
 */
#include "pixMapDevices/dmxdevicebase.h"

#include "utils/loadreport.h"
#include "utils/workcontext.h"

#include <QDebug>

#include <cstring>

// Without a context the id stays 0 until load sets it.
DMXDeviceBase::DMXDeviceBase(WorkContext *context)
    : id(context ? context->nextId() : 0)
{
}

DMXDeviceBase::~DMXDeviceBase() = default;

void DMXDeviceBase::release() {}

qint64 DMXDeviceBase::key() const
{
    return 0;
}

double DMXDeviceBase::sentFrameRate() const
{
    return -1;
}

void DMXDeviceBase::save(QDataStream &stream)
{
    stream << qint32(id) << qint32(kind);
}

void DMXDeviceBase::load(QDataStream &stream, int version)
{
    Q_UNUSED(version)
    qint32 storedId = 0, storedKind = 0;
    stream >> storedId >> storedKind;
    // A truncated or corrupt stream leaves both the id and the kind unchanged.
    if (stream.status() != QDataStream::Ok)
        return;
    id = storedId;
    // A driver's kind is its class: a stored code that differs would make
    // the next save describe the settings as another kind's.
    if (kind == NoKind)
        kind = storedKind;
    else if (storedKind != kind)
        LoadReport::tell(tr("The settings of an interface of the kind %1 in the file are marked as the kind %2; they "
                            "are saved as %1 settings now.")
                             .arg(kindName(kind), kindName(storedKind)));
}

QString DMXDeviceBase::kindName(int kind)
{
    switch (kind) {
    case ArtNetKind: return QStringLiteral("Art-Net");
    case DEUSBKind: return QStringLiteral("Digital Enlightenment/FX5");
    case UsbLibKind: return tr("USB DMX");
    case VellemanKind: return QStringLiteral("Velleman DMX");
    case SunliteKind: return QStringLiteral("Sunlite");
    case AnymaKind: return QStringLiteral("uDMX");
    case EuroliteProKind: return QStringLiteral("Eurolite DMX512 Pro");
    case FTDIKind: return tr("Enttec compatible (FTDI based)");
    default: return tr("unknown (%1)").arg(kind);
    }
}

void DMXDeviceBase::setConnected(bool connected)
{
    // exchange swaps the flag atomically, so only a real change emits, and only once, even with
    // concurrent callers.
    if (m_connected.exchange(connected) == connected)
        return;
    emit connectionChanged(connected);
    emit titleChanged();
}

void DMXDeviceBase::sendLastDMX(int start, const QVector<unsigned char> &data)
{
    sendDMX(start, data);
}

int DMXDeviceBase::copyChannels(unsigned char *buffer, int start, const QVector<unsigned char> &data)
{
    if (start < 0) {
        qWarning() << "DMX data with a negative start channel refused:" << start;
        return 0;
    }
    if (data.isEmpty())
        return 1;
    if (start >= ChannelCount) {
        qWarning() << "Oversize buffer with DMX data";
        return 1;
    }
    // Clips to the universe: start 510 with 5 bytes copies 2 (fits = 2) into channels 510 and 511
    // and returns 512; start 10 with 3 bytes returns 13.
    const int fits = qMin(data.size(), ChannelCount - start);
    std::memcpy(buffer + start, data.constData(), size_t(fits));
    if (fits < data.size()) {
        qWarning() << "Oversize buffer with DMX data";
        return ChannelCount;
    }
    return start + fits;
}
