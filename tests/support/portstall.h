#pragma once

#include <QMutex>
#include <QWaitCondition>

namespace orbeltest {

// A device that stops answering, for fakes at the platform boundary: while
// stalled, every port call that passes through pass() blocks until
// release(). A stall that lasts past limitMs ends by itself and counts as
// outlived: someone waited for the port who should not have, and the test
// reports it rather than hang.
class PortStall
{
public:
    void stall();
    void release();
    // Waits until a call is blocked in the stall; false after ms.
    bool waitForStalledCall(int ms);
    // Calls blocked in the stall now.
    int stalledCalls() const;
    int outlived() const;
    // Called by the fake port before it talks to the device.
    void pass();

    int limitMs = 20000;

private:
    mutable QMutex m_lock;
    QWaitCondition m_changed;
    bool m_stalled = false;
    int m_stalledCalls = 0;
    int m_outlived = 0;
};

} // namespace orbeltest
