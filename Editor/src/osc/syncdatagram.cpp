/*
 * Converts a sync datagram to and from its fixed little-endian wire layout. The header puts the
 * sender id at 0, the kind at 16, the clock at 24, the time stamp at 32 and the entry count at 40.
 * A command then adds its type at 48, its time at 56 and its text field at 64 to 1088. Each peer
 * entry is a 16-byte id and a 32-bit delay. Encode refuses what the layout cannot hold, and decode
 * refuses anything shorter than its header declares.
 */
#include "syncdatagram.h"

#include <QtEndian>

#include <cstring>
#include <vector>

namespace {

// A QUuid as its 32-bit, 16-bit and 16-bit fields and its 8 bytes.
void putUuid(char *at, const QUuid &id)
{
    // Each field is written little-endian, so the wire form does not depend on the host's byte
    // order; takeUuid reads the same offsets back.
    qToLittleEndian<quint32>(id.data1, at);
    qToLittleEndian<quint16>(id.data2, at + 4);
    qToLittleEndian<quint16>(id.data3, at + 6);
    std::memcpy(at + 8, id.data4, 8);
}

QUuid takeUuid(const char *at)
{
    // The last eight bytes are copied out and passed one by one as unsigned bytes, as the QUuid
    // constructor takes them.
    uchar tail[8];
    std::memcpy(tail, at + 8, 8);
    return QUuid(qFromLittleEndian<quint32>(at), qFromLittleEndian<quint16>(at + 4),
                 qFromLittleEndian<quint16>(at + 6), tail[0], tail[1], tail[2], tail[3], tail[4], tail[5], tail[6],
                 tail[7]);
}

void fail(QString *error, const QString &reason)
{
    // The error pointer is optional: with null, only the empty or false result reports the
    // failure.
    if (error)
        *error = reason;
}

} // namespace

QByteArray SyncDatagram::encode(QString *error) const
{
    // For example, MaxEntries is (65507 - 1088) / 20 = 3220, so 3221 entries are refused even for
    // a plain sync datagram.
    if (entries.size() > MaxEntries) {
        fail(error, QStringLiteral("%1 peer entries do not fit one datagram").arg(entries.size()));
        return QByteArray();
    }
    // The text needs a terminating zero inside its 1024-byte field, so 1023 bytes is the most it
    // takes.
    if (isCommand() && text.size() >= TextSize) {
        fail(error, QStringLiteral("a command text of %1 bytes does not fit its field of %2")
                        .arg(text.size())
                        .arg(TextSize - 1));
        return QByteArray();
    }
    // Decoding stops at the first zero byte, so a zero inside the text would shorten it on the
    // receiving side.
    if (isCommand() && text.contains('\0')) {
        fail(error, QStringLiteral("a command text holds a zero byte"));
        return QByteArray();
    }
    // A sync datagram with 3 entries is 48 + 3 * 20 = 108 bytes; a command with none is 1088.
    const int entriesOffset = isCommand() ? CommandEntriesOffset : HeaderSize;
    // Filled in a buffer of its own: written through a QByteArray's data(),
    // gcc cannot tell that it is not the shared empty array.
    std::vector<char> bytes(size_t(entriesOffset + entries.size() * EntrySize), '\0');
    char *data = bytes.data();
    putUuid(data, sender);
    qToLittleEndian<qint32>(kind, data + 16);
    qToLittleEndian<qint64>(clock, data + 24);
    qToLittleEndian<quint64>(ts, data + 32);
    qToLittleEndian<qint32>(entries.size(), data + 40);
    if (isCommand()) {
        qToLittleEndian<qint32>(commandType, data + 48);
        qToLittleEndian<quint64>(time, data + 56);
        // The buffer starts zeroed, so the bytes after the text supply both its terminator and the
        // padding.
        std::memcpy(data + 64, text.constData(), size_t(text.size()));
    }
    char *entry = data + entriesOffset;
    for (const PeerEntry &peer : entries) {
        putUuid(entry, peer.id);
        qToLittleEndian<qint32>(peer.extraDelay, entry + 16);
        entry += EntrySize;
    }
    return QByteArray(bytes.data(), int(bytes.size()));
}

bool SyncDatagram::decode(const QByteArray &bytes, SyncDatagram *datagram, QString *error)
{
    const qint64 size = bytes.size();
    if (size < HeaderSize) {
        fail(error, QStringLiteral("%1 bytes are shorter than the header of %2").arg(size).arg(HeaderSize));
        return false;
    }
    const char *data = bytes.constData();
    SyncDatagram read;
    read.sender = takeUuid(data);
    read.kind = qFromLittleEndian<qint32>(data + 16);
    read.clock = qFromLittleEndian<qint64>(data + 24);
    read.ts = qFromLittleEndian<quint64>(data + 32);
    const qint32 count = qFromLittleEndian<qint32>(data + 40);
    // Kind is read first because it decides whether the command block has to be present before the
    // entries.
    if (count < 0) {
        fail(error, QStringLiteral("a negative entry count (%1)").arg(count));
        return false;
    }
    // In 64 bits: a count near the int32 limit must not wrap the sum.
    const qint64 entriesOffset = read.isCommand() ? CommandEntriesOffset : HeaderSize;
    const qint64 needed = entriesOffset + qint64(count) * EntrySize;
    if (size < needed) {
        fail(error, QStringLiteral("%1 bytes are shorter than the %2 its header declares").arg(size).arg(needed));
        return false;
    }
    if (read.isCommand()) {
        read.commandType = qFromLittleEndian<qint32>(data + 48);
        read.time = qFromLittleEndian<quint64>(data + 56);
        const char *text = data + 64;
        // The earlier size check covers all of bytes 64 to 1088, so the search stays inside the
        // data; a field with no zero gives all 1024 bytes.
        const void *end = std::memchr(text, '\0', TextSize);
        read.text = QByteArray(text, end ? int(static_cast<const char *>(end) - text) : TextSize);
    }
    // The count has already been checked against the byte size, so this reservation is bounded by
    // the datagram's own length.
    read.entries.reserve(count);
    const char *entry = data + entriesOffset;
    for (qint32 i = 0; i < count; ++i, entry += EntrySize)
        read.entries.append({takeUuid(entry), qFromLittleEndian<qint32>(entry + 16)});
    *datagram = read;
    return true;
}
