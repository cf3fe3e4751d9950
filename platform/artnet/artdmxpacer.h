#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QVector>

// When one universe goes on the wire. DMX512 refreshes a universe at most
// about 44 times a second and Art-Net asks controllers not to send faster:
// a universe goes out when its data changed, no sooner than one refresh
// period after its last packet, and again unchanged after KeepAliveUs so
// that nodes which time out keep their values (the margin under a second
// leaves room for a late thread). Times are microseconds of any steady
// clock the caller keeps; nothing here reads a clock.
//
// Not thread-safe: the node keeps one per port under its own lock.
class ArtDmxPacer
{
public:
    static constexpr int DefaultRefreshRate = 44;
    static constexpr int MaxRefreshRate = 44;
    static constexpr qint64 KeepAliveUs = 800000;
    // Rates are measured over this window.
    static constexpr qint64 RateWindowUs = 1000000;

    explicit ArtDmxPacer(int refreshRate = DefaultRefreshRate);

    // 1 .. MaxRefreshRate packets a second; other values are held to it.
    void setRefreshRate(int hz);
    int refreshRate() const { return m_refreshRate; }
    qint64 refreshPeriodUs() const { return m_periodUs; }

    // The universe's newest data and where it goes (null: the broadcast).
    void update(const QByteArray &data, const QHostAddress &destination);
    bool hasData() const { return !m_latest.isEmpty(); }
    // Whether a packet is due at now.
    bool isDue(qint64 now) const;
    // When the next packet falls due (now or earlier when it is due); -1
    // while there is nothing to send.
    qint64 nextDue() const;
    // What goes out now; the caller sends it and then calls sent.
    const QByteArray &latest() const { return m_latest; }
    const QHostAddress &destination() const { return m_destination; }
    // A packet with this data went out at now (also one sent outside the
    // pacing, so that it counts).
    void sent(const QByteArray &data, const QHostAddress &destination, qint64 now);
    // Forgets the data and the history: a port given up.
    void reset();

    // Packets sent in the window before now, per second.
    double rate(qint64 now) const;

private:
    int m_refreshRate = DefaultRefreshRate;
    qint64 m_periodUs = 0;
    QByteArray m_latest;
    QHostAddress m_destination;
    QByteArray m_sentData;
    QHostAddress m_sentDestination;
    qint64 m_lastSent = -1;
    // Times of the packets of the last window, oldest first.
    QVector<qint64> m_history;
};
