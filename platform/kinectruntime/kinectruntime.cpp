/*
 * Holds the process-wide runtime module and the wait-set signalling. module() keeps one driver,
 * together with flags recording whether it was installed or found by load(). install puts a driver
 * in place, load falls back to probing libfreenect, and unload releases only a driver that load
 * found. WaitSet keeps one flag per handle under a mutex; set wakes every waiter on a condition
 * variable, and the waits scan the flags in handle order.
 */
#include "kinectruntime.h"

#include "freenectkinect.h"

#include <QDeadlineTimer>

namespace kinectruntime {

namespace {

struct Module
{
    std::unique_ptr<Driver> installed;
    bool loaded = false;
    // The driver was found by load(), not installed: unload() lets it go.
    bool found = false;
};

Module &module()
{
    // One function-local instance for the whole process, created on first use.
    static Module m;
    return m;
}

} // namespace

void WaitSet::set(Handle handle)
{
    QMutexLocker lock(&m_mutex);
    m_set[handle] = true;
    m_changed.wakeAll();
}

void WaitSet::reset(Handle handle)
{
    QMutexLocker lock(&m_mutex);
    m_set[handle] = false;
}

bool WaitSet::isSet(Handle handle) const
{
    QMutexLocker lock(&m_mutex);
    return m_set[handle];
}

int WaitSet::waitAny(int ms)
{
    QDeadlineTimer deadline(ms);
    QMutexLocker lock(&m_mutex);
    for (;;) {
        for (int i = 0; i < HandleCount; ++i) {
            if (m_set[i]) {
                // Only Stop clears itself when reported; frame handles stay set until reset. Stop
                // comes first in handle order, so it is reported ahead of any pending frame.
                if (i == Stop)
                    m_set[i] = false;
                return i;
            }
        }
        // Returns -1 once the deadline passes with no flag set.
        if (!m_changed.wait(&m_mutex, deadline))
            return -1;
    }
}

bool WaitSet::waitStop(int ms)
{
    QDeadlineTimer deadline(ms);
    QMutexLocker lock(&m_mutex);
    while (!m_set[Stop]) {
        if (!m_changed.wait(&m_mutex, deadline))
            return false;
    }
    m_set[Stop] = false;
    return true;
}

Sensor::~Sensor() = default;
Driver::~Driver() = default;

void install(std::unique_ptr<Driver> driver)
{
    // Clears both flags so that the next load() uses this driver and unload() keeps it.
    module().installed = std::move(driver);
    module().loaded = false;
    module().found = false;
}

bool load()
{
    // libfreenect is probed only when no driver is installed; found marks a probed driver for
    // unload to release.
    if (!module().installed) {
        module().installed = createFreenectDriver();
        module().found = module().installed != nullptr;
    }
    module().loaded = module().installed != nullptr;
    return module().loaded;
}

Driver *loaded()
{
    return module().loaded ? module().installed.get() : nullptr;
}

void unload()
{
    module().loaded = false;
    // An installed driver stays for the next load(), while a found one is released.
    if (module().found) {
        module().installed.reset();
        module().found = false;
    }
}

} // namespace kinectruntime
