#pragma once

#include <QtGlobal>

#include <memory>

// Lets OSC deliveries read the listener and handler tables without taking a
// lock per message. A table is never changed in place: a writer builds a new
// one, publishes it, and hands the old one to retire(), which frees it once
// every delivery that could still be reading it has ended.
//
// A delivery is a Section. Sections nest on one thread at the cost of a
// counter; only the outermost one tells the other threads that this thread
// is reading, with one atomic store on entry and one on exit. Writers never
// block a delivery, and retire() never blocks a writer; a writer that must
// know that no delivery still uses what it removed calls waitForReaders().
class OSCDeliveryGuard
{
public:
    // What a retired table is, to the guard: something to delete later.
    class Retired
    {
    public:
        virtual ~Retired();
    };

    // One delivery on this thread, by a dispatcher (its tag) or by a direct
    // call (tag 0).
    class Section
    {
    public:
        explicit Section(quint16 dispatcherTag = 0)
        {
            if (s_thread.depth++ == 0)
                enterOutermost(dispatcherTag);
            else if (dispatcherTag != 0)
                enterNested(dispatcherTag);
        }
        ~Section()
        {
            if (--s_thread.depth == 0)
                leaveOutermost();
        }

    private:
        Q_DISABLE_COPY(Section)

        static void enterOutermost(quint16 dispatcherTag);
        static void enterNested(quint16 dispatcherTag);
        static void leaveOutermost();
    };

    // A tag that marks one dispatcher's deliveries; two dispatchers may share
    // one, which only makes their writers wait for each other's deliveries.
    static quint16 newDispatcherTag();

    // Moves the epoch on; call after publishing a new table. Deliveries that
    // start later can only see what was published before.
    static quint64 advance();

    // Frees the object once no section that began before epoch is open on
    // any thread (this one included), now or when the last such one ends.
    static void retire(quint64 epoch, std::unique_ptr<Retired> object);

    // Returns once no other thread is in a delivery of the dispatcher tagged
    // dispatcherTag that began before epoch. This thread's own deliveries are
    // not waited for (a handler may remove a listener); whatever they read
    // stays alive until they end, through retire().
    static void waitForReaders(quint16 dispatcherTag, quint64 epoch);

private:
    // Sections open on this thread; nesting costs nothing more than this.
    // Constant-initialised and defined here, so that reaching it is a plain
    // thread-local access.
    struct ThreadState
    {
        int depth;
    };
    static inline thread_local ThreadState s_thread{0};
};
