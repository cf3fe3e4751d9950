#include "pixMapDevices/pixelsenderthread.h"

#include "pixMapDevices/pixeldevicecontroller.h"
#include "pixMapDevices/pixelmapping.h"

#include <QSet>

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
    // The controllers bound now open the pass and close it, so that each
    // puts the whole picture on the wire at once. One bound only later in
    // the pass sends as it is written.
    QSet<PixelDeviceController *> controllers;
    for (PixelMapping *record : m_records) {
        const QHash<uint, PixelMappingElement> bindings = record->bindings();
        for (const PixelMappingElement &element : bindings) {
            if (element.controller)
                controllers.insert(element.controller);
        }
    }
    for (PixelDeviceController *controller : qAsConst(controllers))
        controller->beginPass();
    for (PixelMapping *record : m_records) {
        if (m_stop)
            break;
        record->sendBindings();
    }
    for (PixelDeviceController *controller : qAsConst(controllers))
        controller->endPass();
}

void PixelSenderThread::run()
{
    while (!m_stop) {
        sendOnce();
        // The sender's own rhythm, not a wait for anything.
        QThread::msleep(PauseMs);
    }
}
