/*
 * Keeps the pacing state of one universe. update stores the newest data, and nextDue compares it
 * with what sent last recorded to choose between the refresh period and the keep-alive. sent
 * stamps the time and trims the rate history. The caller supplies every time, sends latest to
 * destination, then calls sent; reset returns to the empty state, where nothing is due.
 */
#include "artdmxpacer.h"

#include <QtGlobal>

ArtDmxPacer::ArtDmxPacer(int refreshRate)
{
    setRefreshRate(refreshRate);
}

void ArtDmxPacer::setRefreshRate(int hz)
{
    // The rate is clamped before it is used, so 0 becomes 1 and 100 becomes 44. At 44 the period
    // is (1000000 + 43) / 44 = 22728 µs.
    m_refreshRate = qBound(1, hz, MaxRefreshRate);
    // Rounded up: never faster than the rate.
    m_periodUs = (1000000 + m_refreshRate - 1) / m_refreshRate;
}

void ArtDmxPacer::update(const QByteArray &data, const QHostAddress &destination)
{
    m_latest = data;
    m_destination = destination;
}

bool ArtDmxPacer::isDue(qint64 now) const
{
    const qint64 due = nextDue();
    return due >= 0 && now >= due;
}

qint64 ArtDmxPacer::nextDue() const
{
    if (m_latest.isEmpty())
        return -1;
    // A first packet is due at once, whatever the caller's clock reads.
    if (m_lastSent < 0)
        return 0;
    const bool changed = m_latest != m_sentData || m_destination != m_sentDestination;
    // Unchanged data to the same destination waits the keep-alive instead: last sent at 1000000,
    // next due at 1800000.
    return m_lastSent + (changed ? m_periodUs : KeepAliveUs);
}

void ArtDmxPacer::sent(const QByteArray &data, const QHostAddress &destination, qint64 now)
{
    m_sentData = data;
    m_sentDestination = destination;
    m_lastSent = now;
    m_history.append(now);
    // Only the window is kept: a burst of sends outside the pacing cannot
    // grow it for long.
    int old = 0;
    while (old < m_history.size() && m_history.at(old) <= now - RateWindowUs)
        ++old;
    m_history.remove(0, old);
}

void ArtDmxPacer::reset()
{
    m_latest.clear();
    m_destination.clear();
    m_sentData.clear();
    m_sentDestination.clear();
    m_lastSent = -1;
    m_history.clear();
}

double ArtDmxPacer::rate(qint64 now) const
{
    int count = 0;
    for (qint64 at : qAsConst(m_history)) {
        if (at > now - RateWindowUs && at <= now)
            ++count;
    }
    return count * 1000000.0 / double(RateWindowUs);
}
