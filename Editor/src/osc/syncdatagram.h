#pragma once

#include <QByteArray>
#include <QString>
#include <QUuid>
#include <QVector>

// One datagram of the LAN playback sync: a 48-byte header (sender id, kind,
// the leader's clock and time stamp, the number of peer entries), for a
// command a 1040-byte command block (type, time, a zero-terminated text of
// at most 1023 bytes), then the peer entries (a follower's id and the extra
// delay it applies). Numbers are little-endian; padding is zero.
struct SyncDatagram
{
    struct PeerEntry
    {
        QUuid id;
        qint32 extraDelay = 0;
        bool operator==(const PeerEntry &other) const { return id == other.id && extraDelay == other.extraDelay; }
    };

    static constexpr int HeaderSize = 48;
    static constexpr int CommandSize = 1040;
    static constexpr int EntrySize = 20;
    static constexpr int TextSize = 1024;
    // Where entries start after a command block.
    static constexpr int CommandEntriesOffset = HeaderSize + CommandSize;
    // The most a UDP datagram carries.
    static constexpr int MaxSize = 65507;
    static constexpr int MaxEntries = (MaxSize - CommandEntriesOffset) / EntrySize;

    enum Kind : qint32 { Sync = 0, Command = 1 };

    QUuid sender;
    qint32 kind = Sync;
    // The leader's monotonic clock in milliseconds when it sent; an answer
    // echoes it.
    qint64 clock = 0;
    quint64 ts = 0;
    // Command block (kind Command only).
    qint32 commandType = 0;
    quint64 time = 0;
    // A copy of the text, up to its terminating zero or the field's end.
    QByteArray text;
    QVector<PeerEntry> entries;

    // Receivers look at bit 0 of the kind only.
    bool isCommand() const { return (kind & 1) != 0; }

    // The wire form; empty, with a reason, when the text does not fit its
    // field or there are more entries than a datagram holds.
    QByteArray encode(QString *error = nullptr) const;
    // Reads a received datagram. False, with a reason and the datagram left
    // unspecified, when it is shorter than its header or than what its
    // header declares, or declares a negative entry count.
    static bool decode(const QByteArray &bytes, SyncDatagram *datagram, QString *error);
};
