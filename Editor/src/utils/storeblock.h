#pragma once

#include <QByteArray>
#include <QDataStream>

#include <memory>

// A length-counted frame around a piece of object data inside a larger stream.
// In the outer stream a block is a qint32 marker word (0xBDEA in the high half,
// the block id in the low half) followed by one QByteArray holding everything
// written on the block. Readers take the whole byte array out of the outer
// stream, so a later writer may append fields that an older reader never reads
// without disturbing what follows the block.
//
// The block itself is the inner stream: write or read the object's fields on
// it as on any QDataStream. A writing block completes its frame when it is
// destroyed; nothing else may be written to the outer stream while it is open.
class StoreBlock : public QDataStream
{
public:
    static constexpr quint16 Marker = 0xBDEA;
    static constexpr quint16 DefaultId = 0xFFFF;

    // Writing block: writes the marker word to outer now, the payload on destruction.
    explicit StoreBlock(QDataStream *outer);
    // Reading block over the next frame of outer; version is the format version
    // the enclosing data was written with, for the restore calls made on the block.
    StoreBlock(QDataStream *outer, quint32 version);
    ~StoreBlock();

    // Reads one frame from outer and returns its payload (never null; the
    // caller owns it). A frame that cannot be trusted yields an empty payload
    // and leaves outer in a failed status, so later reads from it stop too.
    static QByteArray *prepare(QDataStream *outer, quint16 id);

    // False for a reading block whose frame was refused (or whose outer stream
    // had already failed); its fields then read as default values.
    bool isValid() const { return m_valid; }
    quint32 formatVersion() const { return m_version; }

private:
    StoreBlock(QDataStream *outer, QByteArray *payload, QIODevice::OpenMode mode, quint32 version);

    static bool readPayload(QDataStream &outer, QByteArray &payload);
    static bool fitsInStream(const QDataStream &outer, quint32 count);
    static bool readSteps(QDataStream &outer, QByteArray &payload, quint32 count);

    std::unique_ptr<QByteArray> m_payload;
    QDataStream *m_outer = nullptr;
    bool m_writeOnClose = false;
    quint32 m_version = 0;
    bool m_valid = true;
};
