/*
 * Keeps a depth mask's two stored blocks so a project passes through unchanged. load reads the
 * shared block into the base mask and remembers both its bytes and how they re-encode. save writes
 * those bytes back only while the re-encoding still matches.
 */
#include "kinect/storedkinectmask.h"

#include "utils/storeblock.h"

#include <QDebug>

#include <memory>

namespace {

constexpr int DepthWidth = 640;
constexpr int DepthHeight = 480;

void writeBlock(QDataStream &stream, const QByteArray &payload)
{
    StoreBlock block(&stream);
    block.writeRawData(payload.constData(), payload.size());
}

// The payload of the next block, or nothing with the stream failed.
QByteArray readBlock(QDataStream &stream)
{
    const std::unique_ptr<QByteArray> payload(StoreBlock::prepare(&stream, StoreBlock::DefaultId));
    // The payload is dereferenced only while the stream is fine; otherwise the result is empty.
    return stream.status() == QDataStream::Ok ? *payload : QByteArray();
}

} // namespace

StoredKinectMask::StoredKinectMask(WorkContext *context) : MaskBase(context)
{
    maskType = KinectMaskType;
    updateTransform();
}

QSize StoredKinectMask::maskSize() const
{
    return QSize(DepthWidth, DepthHeight);
}

QSizeF StoredKinectMask::sizeF() const
{
    return QSizeF(1.0, 1.0);
}

QList<Parameter *> StoredKinectMask::parameters()
{
    return {};
}

void StoredKinectMask::save(QDataStream &stream)
{
    const QByteArray base = basePayload();
    // Once placement changes, this editor's encoding is written; until then, the bytes that were
    // read go back out.
    writeBlock(stream, m_baseRead && base == m_readBaseRewritten ? m_readBase : base);
    writeBlock(stream, m_ownBlock);
}

void StoredKinectMask::load(QDataStream &stream, quint32 version)
{
    const QByteArray base = readBlock(stream);
    const QByteArray own = readBlock(stream);
    // Both blocks are read before any state changes, so a failed load leaves the mask untouched.
    if (stream.status() != QDataStream::Ok) {
        qWarning() << "StoredKinectMask::load - the depth mask's blocks cannot be read";
        return;
    }
    readBasePayload(base, version);
    m_readBase = base;
    // Taken after readBasePayload, so it is this editor's encoding of exactly those values.
    m_readBaseRewritten = basePayload();
    m_baseRead = true;
    m_ownBlock = own;
    updateTransform();
}
