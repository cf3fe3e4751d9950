#include "storeblock.h"

#include <QIODevice>
#include <QtDebug>

#include <limits>

namespace {

// The largest payload a QByteArray can hold; a count beyond it cannot be real.
constexpr quint32 MaxPayloadSize = quint32(std::numeric_limits<int>::max()) - 64;
// Bytes taken from a stream of unknown length per step, so that a bogus count
// costs at most one step of memory before the stream runs dry.
constexpr int ReadStep = 1024 * 1024;
// How QDataStream writes a null QByteArray.
constexpr quint32 NullArrayCount = 0xFFFFFFFF;

} // namespace

StoreBlock::StoreBlock(QDataStream *outer)
    : StoreBlock(outer, new QByteArray, QIODevice::WriteOnly, 0)
{
    m_writeOnClose = true;
    if (m_outer)
        *m_outer << qint32(quint32(Marker) << 16 | DefaultId);
}

StoreBlock::StoreBlock(QDataStream *outer, quint32 version)
    : StoreBlock(outer, prepare(outer, DefaultId), QIODevice::ReadOnly, version)
{
    m_valid = outer && outer->status() == QDataStream::Ok;
}

StoreBlock::StoreBlock(QDataStream *outer, QByteArray *payload, QIODevice::OpenMode mode, quint32 version)
    : QDataStream(payload, mode)
    , m_payload(payload)
    , m_outer(outer)
    , m_version(version)
{
    setVersion(QDataStream::Qt_5_3);
}

StoreBlock::~StoreBlock()
{
    if (m_writeOnClose && m_outer)
        m_outer->writeBytes(m_payload->constData(), uint(m_payload->size()));
    // The inner device refers to the payload, so it goes first.
    setDevice(nullptr);
}

QByteArray *StoreBlock::prepare(QDataStream *outer, quint16 id)
{
    auto payload = std::make_unique<QByteArray>();
    // After an earlier refusal the position in outer is unknown: read nothing.
    if (!outer || outer->status() != QDataStream::Ok)
        return payload.release();

    qint32 word = 0;
    *outer >> word;
    if (outer->status() != QDataStream::Ok)
        return payload.release();

    // Without a good marker nothing says where this frame ends, so reading a
    // "payload" here would only consume whatever follows.
    if (quint32(word) >> 16 != Marker) {
        qCritical("It is wrong block marker");
        outer->setStatus(QDataStream::ReadCorruptData);
        return payload.release();
    }
    if (quint16(word & 0xFFFF) != id)
        qWarning("It is wrong block id");

    if (!readPayload(*outer, *payload))
        payload->clear();
    return payload.release();
}

bool StoreBlock::readPayload(QDataStream &outer, QByteArray &payload)
{
    quint32 count = 0;
    outer >> count;
    if (outer.status() != QDataStream::Ok)
        return false;
    if (count == NullArrayCount)
        return true;

    if (!fitsInStream(outer, count) || !readSteps(outer, payload, count)) {
        qWarning("Block payload of %u bytes runs past the end of the data", count);
        outer.setStatus(QDataStream::ReadPastEnd);
        return false;
    }
    return true;
}

bool StoreBlock::fitsInStream(const QDataStream &outer, quint32 count)
{
    if (count > MaxPayloadSize)
        return false;
    const QIODevice *device = outer.device();
    return !device || device->isSequential() || count <= device->bytesAvailable();
}

bool StoreBlock::readSteps(QDataStream &outer, QByteArray &payload, quint32 count)
{
    while (quint32(payload.size()) < count) {
        const int offset = payload.size();
        const int step = int(qMin<quint32>(ReadStep, count - quint32(offset)));
        payload.resize(offset + step);
        if (outer.readRawData(payload.data() + offset, step) != step)
            return false;
    }
    return true;
}
