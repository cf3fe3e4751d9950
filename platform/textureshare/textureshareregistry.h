#pragma once

#include "processidentity.h"

#include <QList>
#include <QSharedMemory>
#include <QString>

#include <optional>

// The list of texture senders of this user: one shared segment holding a
// fixed table of names with their frame sizes, guarded by the segment's
// semaphore. Senders add and update their own entry; receivers look names
// up. An entry whose owning process is gone (it crashed) is stale: it is
// never reported, and the next sender to register clears it and frees the
// frame segment it left behind.
class TextureShareRegistry
{
public:
    struct Sender
    {
        QString name;
        quint32 width = 0;
        quint32 height = 0;
        quint32 generation = 0;
        ProcessIdentity owner;
    };

    TextureShareRegistry();
    ~TextureShareRegistry();

    // Senders and receivers of one namespace see each other; the default
    // serves every program of the user. Tests choose their own.
    static void setNamespace(const QString &name);
    static QString namespaceName();
    // The shared-memory key of a sender's frame segment.
    static QString segmentKey(const Sender &sender);
    // The sender name as it is stored: local 8-bit text, at most 255 bytes;
    // empty when the name is empty or longer.
    static QByteArray encodedName(const QString &name);

    // Attaches to the table, creating it when it does not exist yet.
    bool open();

    // Live senders in table order.
    QList<Sender> senders();
    std::optional<Sender> find(const QString &name);

    // A generation number not given out before; a sender makes the frame
    // segment of its next size under it before it announces that size, so a
    // receiver never finds an announced segment missing.
    std::optional<quint32> takeGeneration();
    // Enters a sender (owned by this process). Fails when the name is taken
    // by a live sender, is not a usable name, or the table is full.
    bool add(const Sender &sender);
    // Announces a new size and generation of this process's own entry.
    bool update(const Sender &sender);
    void remove(const QString &name);

private:
    class Locker;

    bool lock();
    void unlock();
    void sweepStaleSlots();

    QSharedMemory m_memory;
};
