#include "pixMapDevices/pixelsenderthread.h"

#include "pixMapDevices/pixelmapping.h"

namespace {

constexpr unsigned long PauseMs = 2;

} // namespace

PixelSenderThread::PixelSenderThread(const QHash<int, PixelMapping *> &records)
    : m_records(records)
{
}

PixelSenderThread::~PixelSenderThread() = default;

void PixelSenderThread::sendOnce()
{
    QMutexLocker pass(&m_passMutex);
    for (PixelMapping *record : m_records) {
        if (m_stop)
            return;
        record->sendBindings();
    }
}

void PixelSenderThread::run()
{
    while (!m_stop) {
        sendOnce();
        // The sender's own rhythm, not a wait for anything.
        QThread::msleep(PauseMs);
    }
}
