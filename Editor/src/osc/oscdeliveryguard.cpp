#include "oscdeliveryguard.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

namespace {

// A thread's reading state in one word, so that a writer reads it at once:
// the epoch at which its outermost section began (upper bits) and the tag
// of the dispatcher it delivers for (lower 16 bits). Zero while it reads
// nothing.
constexpr int TagBits = 16;
constexpr quint64 TagMask = (quint64(1) << TagBits) - 1;
// A thread inside deliveries of two dispatchers at once counts for all.
constexpr quint16 AnyDispatcher = 0xFFFF;

quint64 sinceOf(quint64 state) { return state >> TagBits; }
quint16 tagOf(quint64 state) { return quint16(state & TagMask); }

struct Slot
{
    std::atomic<quint64> state{0};
    // Guarded by the registry mutex.
    bool inUse = true;
};

struct Registry
{
    std::atomic<quint64> epoch{1};
    std::atomic<int> waiters{0};
    std::atomic<bool> retiredPending{false};
    std::atomic<quint32> tags{0};

    std::mutex mutex;
    std::condition_variable readersLeft;
    // Slots of threads gone are reused, never freed: a writer may be
    // reading one while its thread ends.
    std::vector<Slot *> slots;
    std::vector<std::pair<quint64, std::unique_ptr<OSCDeliveryGuard::Retired>>> retired;
};

// Never destroyed: listeners held in static objects retire their tables
// during static destruction.
Registry &registry()
{
    static Registry *const instance = new Registry;
    return *instance;
}

thread_local Slot *t_slot = nullptr;

// Gives the slot back when its thread ends.
struct SlotRelease
{
    ~SlotRelease()
    {
        if (!t_slot)
            return;
        Registry &r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        t_slot->inUse = false;
        t_slot = nullptr;
    }
};
thread_local SlotRelease t_release;

Slot *slotOfThisThread()
{
    if (t_slot)
        return t_slot;
    Registry &r = registry();
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        const auto free = std::find_if(r.slots.begin(), r.slots.end(), [](const Slot *s) { return !s->inUse; });
        if (free != r.slots.end()) {
            (*free)->inUse = true;
            t_slot = *free;
        } else {
            r.slots.push_back(new Slot);
            t_slot = r.slots.back();
        }
    }
    (void)&t_release; // registers the thread-exit release
    return t_slot;
}

// Takes, under the registry mutex, what no open section can still read.
std::vector<std::unique_ptr<OSCDeliveryGuard::Retired>> takeReclaimable(Registry &r)
{
    quint64 oldestReader = std::numeric_limits<quint64>::max();
    for (const Slot *slot : r.slots) {
        const quint64 state = slot->state.load();
        if (state != 0)
            oldestReader = std::min(oldestReader, sinceOf(state));
    }
    std::vector<std::unique_ptr<OSCDeliveryGuard::Retired>> freed;
    auto keep = r.retired.begin();
    for (auto &item : r.retired) {
        if (item.first <= oldestReader)
            freed.push_back(std::move(item.second));
        else
            *keep++ = std::move(item);
    }
    r.retired.erase(keep, r.retired.end());
    r.retiredPending = !r.retired.empty();
    return freed;
}

// The end of an outermost section when a writer waits or something waits to
// be freed. Objects are destroyed outside the mutex: their destructors may
// retire more.
void afterSection(Registry &r)
{
    std::vector<std::unique_ptr<OSCDeliveryGuard::Retired>> freed;
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        if (r.retiredPending)
            freed = takeReclaimable(r);
        if (r.waiters > 0)
            r.readersLeft.notify_all();
    }
}

} // namespace

OSCDeliveryGuard::Retired::~Retired() = default;

void OSCDeliveryGuard::Section::enterOutermost(quint16 dispatcherTag)
{
    // Sequentially consistent: a writer that does not see this store
    // published its table before it, so the table read next is the new one.
    slotOfThisThread()->state.store((registry().epoch.load() << TagBits) | dispatcherTag);
}

void OSCDeliveryGuard::Section::enterNested(quint16 dispatcherTag)
{
    Slot *slot = t_slot;
    const quint64 state = slot->state.load(std::memory_order_relaxed);
    const quint16 tag = tagOf(state);
    if (tag != dispatcherTag && tag != AnyDispatcher)
        slot->state.store((state & ~TagMask) | (tag == 0 ? dispatcherTag : AnyDispatcher));
}

void OSCDeliveryGuard::Section::leaveOutermost()
{
    Registry &r = registry();
    // Release only: a writer that reads the slot before this store shows
    // and misses the wake-up below finds it on its next look (see
    // waitForReaders); what waits to be freed goes at a later exit or write.
    t_slot->state.store(0, std::memory_order_release);
    if (r.waiters.load(std::memory_order_relaxed) > 0 || r.retiredPending.load(std::memory_order_relaxed))
        afterSection(r);
}

quint16 OSCDeliveryGuard::newDispatcherTag()
{
    // 1 .. AnyDispatcher - 1; 0 stands for direct calls.
    return quint16(registry().tags.fetch_add(1) % (AnyDispatcher - 1) + 1);
}

quint64 OSCDeliveryGuard::advance()
{
    return registry().epoch.fetch_add(1) + 1;
}

void OSCDeliveryGuard::retire(quint64 epoch, std::unique_ptr<Retired> object)
{
    if (!object)
        return;
    Registry &r = registry();
    std::vector<std::unique_ptr<Retired>> freed;
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        r.retired.emplace_back(epoch, std::move(object));
        r.retiredPending = true;
        freed = takeReclaimable(r);
    }
}

void OSCDeliveryGuard::waitForReaders(quint16 dispatcherTag, quint64 epoch)
{
    Registry &r = registry();
    const Slot *own = t_slot;
    const auto readersLeft = [&] {
        for (const Slot *slot : r.slots) {
            if (slot == own || !slot->inUse)
                continue;
            const quint64 state = slot->state.load();
            const quint16 tag = tagOf(state);
            if (state != 0 && sinceOf(state) < epoch && (tag == dispatcherTag || tag == AnyDispatcher))
                return false;
        }
        return true;
    };
    std::unique_lock<std::mutex> lock(r.mutex);
    // Counted before the slots are read, so that a reader ending after the
    // check mostly sees a waiter and wakes it. A reader leaves without a
    // full fence, so it can miss the count: the slots are looked at again
    // after a millisecond whatever happens, which bounds that case.
    ++r.waiters;
    while (!r.readersLeft.wait_for(lock, std::chrono::milliseconds(1), readersLeft)) {
    }
    --r.waiters;
}
