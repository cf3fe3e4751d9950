/*
 * Sends one controller's strips as UDP datagrams from its own thread. run polls the record: it
 * ends on cancel or on the record's changed flag; while a frame is ready it notes the request
 * count, sends the frame and reports those requests served; otherwise it waits on the record's
 * wait condition. sendFrame holds the record lock for the whole frame and paces each datagram with
 * pause. cancel, the destructor and both waits share the cancel flag and the record's wakeSenders,
 * so raising the flag and waking ends any wait early.
 */
#include "pixMapDevices/pixelpusher/devices/pixelpusher/cardthread.h"

#include "pixMapDevices/pixelpusher/devices/pixelpusher/pixelpusher.h"
#include "pixMapDevices/pixelpusher/devices/pixelpusher/pusherstrip.h"
#include "pixMapDevices/pixelpusher/registry/deviceregistry.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QUdpSocket>
#include <QtEndian>

namespace {

// The 32-bit sequence number that opens every datagram.
constexpr int SequenceBytes = 4;
// While no frame is ready the sender waits for one to be raised (raising
// a flag wakes it); the bound is a guard, not a rhythm.
constexpr int IdleWaitMs = 20;

} // namespace

CardThread::CardThread(std::shared_ptr<PixelPusher> record, int portHint, const DeviceRegistry *registry)
    : m_record(std::move(record))
    , m_registry(registry)
{
    m_threadSleep = threadSleepFor(m_record->updatePeriod);
    // A record port of 0 or below falls back to portHint.
    m_port = m_record->port > 0 ? m_record->port.load() : portHint;
    m_address = QHostAddress(m_record->ipAddress());
}

CardThread::~CardThread()
{
    m_cancel = true;
    // Without the wake a thread blocked in pause or waitForFrame would sit until its own time-out
    // before it saw the flag.
    m_record->wakeSenders();
    wait();
}

qint64 CardThread::threadSleepFor(qint64 updatePeriod)
{
    // Period in microseconds to a pause in milliseconds: 15000 gives 15000/1500+1 = 11; 100 or
    // less, or 1000000 or more, gives DefaultThreadSleep.
    return updatePeriod > 100 && updatePeriod < 1000000 ? updatePeriod / 1500 + 1 : DefaultThreadSleep;
}

int CardThread::stripsPerDatagram(const PixelPusher &record)
{
    int longest = 0;
    for (int i = 0; i < record.stripCount(); ++i)
        longest = qMax(longest, record.pixelsInStrip(i));
    // Each strip costs one number byte plus 3 bytes a pixel, sized for the longest strip: 2048
    // pixels gives 65503/6145 = 10 strips; with no strips the divisor is 1.
    const int fitting = (MaxDatagramSize - SequenceBytes) / (1 + 3 * longest);
    return qMax(1, qMin(qMax(1, record.maxStripsPerPacket.load()), fitting));
}

bool CardThread::cancel(int waitMs)
{
    m_cancel = true;
    m_record->wakeSenders();
    // A negative waitMs waits not at all, reporting only whether the thread has already ended.
    return wait(QDeadlineTimer(qMax(0, waitMs)));
}

bool CardThread::pause(qint64 ms)
{
    // Precise: the pause paces the controller and must not end early.
    QDeadlineTimer deadline(qMax<qint64>(0, ms), Qt::PreciseTimer);
    QMutexLocker locker(&m_record->signalMutex());
    while (!m_cancel) {
        // Other wakes (frame requests, served frames) end the wait, but the loop waits again on
        // the same deadline, so only cancel or time-out ends the pause.
        if (!m_record->signal().wait(&m_record->signalMutex(), deadline))
            break;
    }
    return !m_cancel;
}

void CardThread::waitForFrame(int ms)
{
    QMutexLocker locker(&m_record->signalMutex());
    // Testing under the mutex wakeSenders takes means a flag raised after this test still reaches
    // the wait below.
    if (m_cancel || m_record->isFrameReady() || m_record->isChanged())
        return;
    m_record->signal().wait(&m_record->signalMutex(), QDeadlineTimer(ms));
}

void CardThread::run()
{
    QUdpSocket socket;
    // In a flood of made-up controllers the registry counts them instead.
    if (!m_registry || !m_registry->isFlooded())
        qDebug().noquote() << QStringLiteral("Start the pixels sending thread for: \"%1\"").arg(m_record->description());
    for (;;) {
        if (m_cancel || m_record->isChanged()) {
            if (!m_registry || !m_registry->isFlooded())
                qDebug().noquote() << QStringLiteral("Stop the pixels sending thread for: \"%1\"")
                                          .arg(m_record->description());
            return;
        }
        if (m_record->isFrameReady()) {
            // Read before sendFrame reads the strips, so frameServed marks only these; a request
            // made during the send stays ready.
            const quint64 requests = m_record->frameRequests();
            // A frame of no touched strip sends nothing and is no frame
            // of the send rate.
            if (sendFrame(socket) == 0)
                pause(1);
            else
                m_record->countSentFrame();
            m_record->frameServed(requests);
        } else {
            waitForFrame(IdleWaitMs);
        }
    }
}

int CardThread::sendFrame(QUdpSocket &socket)
{
    ++m_framesBegun;
    QMutexLocker locker(m_record->lock());
    const float scale = m_registry ? float(m_registry->powerScale()) : 1.0f;
    const qint64 period = m_record->updatePeriod;
    // Refreshed each frame so a newer announcement's period takes effect; periods outside
    // 101..99999 keep the last value.
    if (period > 100 && period < 100000)
        m_threadSleep = period / 1500 + 1;
    const int strips = m_record->stripCount();
    if (strips == 0)
        return 0;
    const int perDatagram = stripsPerDatagram(*m_record);
    int total = 0;
    int i = 0;
    while (i < strips) {
        m_buffer.resize(SequenceBytes);
        // Written each round but advanced only when a datagram goes out, so a group with nothing
        // touched reuses the number.
        qToLittleEndian<quint32>(quint32(m_sequence), m_buffer.data());
        if (m_cancel)
            return 0;
        bool appended = false;
        // The inner loop advances i, so the outer loop resumes at the next group: 5 strips at 2
        // per datagram gives [0,1], [2,3], [4].
        for (const int end = qMin(strips, i + perDatagram); i < end; ++i) {
            PusherStrip *strip = m_record->strip(i);
            if (!strip->isTouched())
                continue;
            strip->setPowerScale(scale);
            m_buffer.append(char(strip->stripNumber() & 0xFF));
            m_buffer.append(strip->toBytes());
            appended = true;
        }
        if (appended && !m_cancel) {
            ++m_sequence;
            // A datagram that cannot be sent is lost; the next frame goes on.
            const qint64 written = socket.writeDatagram(m_buffer, m_address, quint16(m_port));
            total += written > 0 ? int(written) : 0;
            // On cancel during this pause the next round returns 0.
            pause(m_threadSleep + m_extraDelay + (m_record->autoThrottle ? m_record->extraDelay.load() : 0));
        }
        // A changed record cuts the frame short; run then ends.
        if (m_record->isChanged())
            break;
    }
    return total;
}
