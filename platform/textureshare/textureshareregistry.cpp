/*
 * Keeps the list of senders in one shared segment per namespace: a RegistryHeader followed by
 * MaxSenders fixed SenderSlot records. Every operation except remove opens the segment on demand
 * and holds its semaphore through a Locker only while it touches the table. A slot whose owning
 * process is no longer alive counts as absent, and add also clears such slots and frees their
 * frame segments. Frame segment keys come from the owner's identity and a generation taken from
 * the header's counter.
 */
#include "textureshareregistry.h"

#include "sharedsegment.h"
#include "texturesharerecords.h"

#include <QDebug>

#include <cstring>
#include <unistd.h>

using namespace textureshare;

namespace {

QString &registryNamespace()
{
    // The user id in the default name gives each user a list of their own; setNamespace replaces
    // the name for the whole process.
    static QString name = QStringLiteral("OrbelTextureSenders-%1").arg(::getuid());
    return name;
}

RegistryHeader *headerOf(void *data)
{
    return static_cast<RegistryHeader *>(data);
}

SenderSlot *slotsOf(void *data)
{
    return reinterpret_cast<SenderSlot *>(static_cast<char *>(data) + sizeof(RegistryHeader));
}

// The slot's name, or nothing when the bytes hold no NUL (a damaged table).
std::optional<QByteArray> slotName(const SenderSlot &slot)
{
    const size_t length = qstrnlen(slot.name, NameBytes);
    // A length of 0 is an empty name; a length of 256 means there is no NUL anywhere in the field.
    if (length == 0 || length >= size_t(NameBytes))
        return std::nullopt;
    return QByteArray(slot.name, int(length));
}

ProcessIdentity ownerOf(const SenderSlot &slot)
{
    ProcessIdentity owner;
    owner.pid = slot.ownerPid;
    owner.start = slot.ownerStart;
    return owner;
}

TextureShareRegistry::Sender senderOf(const SenderSlot &slot, const QByteArray &name)
{
    TextureShareRegistry::Sender sender;
    sender.name = QString::fromLocal8Bit(name);
    sender.width = slot.width;
    sender.height = slot.height;
    sender.generation = slot.generation;
    sender.owner = ownerOf(slot);
    return sender;
}

// Frees the frame of a sender that has gone: no live process is attached
// to it any more.
void removeSegment(const QString &key)
{
    QSharedMemory segment(key);
    if (segment.attach(QSharedMemory::ReadOnly))
        detachShared(segment);
}

} // namespace

// Holds the table's semaphore for one operation.
class TextureShareRegistry::Locker
{
public:
    // The lock is taken on construction; when that fails the destructor does not unlock, and
    // callers have to check isLocked before touching the table.
    explicit Locker(TextureShareRegistry *registry) : m_registry(registry), m_locked(registry->lock()) {}
    ~Locker()
    {
        if (m_locked)
            m_registry->unlock();
    }
    bool isLocked() const { return m_locked; }

private:
    TextureShareRegistry *m_registry;
    bool m_locked;
};

TextureShareRegistry::TextureShareRegistry() = default;

TextureShareRegistry::~TextureShareRegistry()
{
    detachShared(m_memory);
}

void TextureShareRegistry::setNamespace(const QString &name)
{
    registryNamespace() = name;
}

QString TextureShareRegistry::namespaceName()
{
    return registryNamespace();
}

// For example, owner pid 4321, start 98765 and generation 3 give <namespace>/frame/4321.98765.3.
// The sender's name is not part of the key.
QString TextureShareRegistry::segmentKey(const Sender &sender)
{
    // The owner's identity keeps a new sender of the same name off a frame
    // segment that a crashed one left behind.
    return QStringLiteral("%1/frame/%2.%3.%4")
        .arg(namespaceName())
        .arg(sender.owner.pid)
        .arg(sender.owner.start)
        .arg(sender.generation);
}

QByteArray TextureShareRegistry::encodedName(const QString &name)
{
    const QByteArray bytes = name.toLocal8Bit();
    // An empty result signals failure. A NUL inside the name would cut it short in the slot, and
    // more than 255 bytes leaves no room for the terminating NUL.
    if (bytes.isEmpty() || bytes.size() > MaxNameLength || bytes.contains('\0'))
        return QByteArray();
    return bytes;
}

bool TextureShareRegistry::open()
{
    if (m_memory.isAttached())
        return true;
    m_memory.setKey(namespaceName() + QStringLiteral("/registry"));
    if (!m_memory.attach()) {
        // Only NotFound leads to creating the segment. A create that loses a race with another
        // process reports AlreadyExists and is followed by attaching to the segment that process
        // made.
        if (m_memory.error() != QSharedMemory::NotFound
            || (!m_memory.create(RegistryBytes) && !(m_memory.error() == QSharedMemory::AlreadyExists && m_memory.attach()))) {
            qWarning() << "Texture sharing: the sender list cannot be opened:" << m_memory.errorString();
            return false;
        }
    }
    // A smaller segment under the same key would make the slot table run past its end.
    if (m_memory.size() < RegistryBytes) {
        qWarning() << "Texture sharing: the sender list is too small (" << m_memory.size() << "bytes); it is not used";
        detachShared(m_memory);
        return false;
    }
    bool known = false;
    {
        Locker lock(this);
        if (!lock.isLocked())
            return false;
        RegistryHeader *header = headerOf(m_memory.data());
        // A new segment is all zeros; whoever opens it first writes the head.
        if (header->magic == 0) {
            header->magic = RegistryMagic;
            header->version = RecordVersion;
            header->slotCount = MaxSenders;
            header->nextGeneration = 1;
        }
        // The layout is checked even after this process wrote the head, so a segment with another
        // magic, version or slot count is refused. Detaching happens only after the Locker has
        // released the semaphore.
        known = header->magic == RegistryMagic && header->version == RecordVersion && header->slotCount == MaxSenders;
    }
    if (!known) {
        qWarning() << "Texture sharing: the sender list has an unknown layout; it is not used";
        detachShared(m_memory);
        return false;
    }
    return true;
}

bool TextureShareRegistry::lock()
{
    if (!m_memory.isAttached() || !m_memory.lock()) {
        qWarning() << "Texture sharing: the sender list cannot be locked:" << m_memory.errorString();
        return false;
    }
    return true;
}

void TextureShareRegistry::unlock()
{
    m_memory.unlock();
}

QList<TextureShareRegistry::Sender> TextureShareRegistry::senders()
{
    QList<Sender> result;
    if (!open())
        return result;
    QList<SenderSlot> used;
    {
        Locker lock(this);
        if (!lock.isLocked())
            return result;
        const SenderSlot *table = slotsOf(m_memory.data());
        for (int i = 0; i < MaxSenders; ++i) {
            if (table[i].used)
                used.append(table[i]);
        }
    }
    // Process checks read files: they run outside the lock, on copies.
    for (const SenderSlot &slot : qAsConst(used)) {
        const std::optional<QByteArray> name = slotName(slot);
        // Slots with a damaged name or a dead owner are skipped but left in place; only add sweeps
        // them away.
        if (name && ownerOf(slot).isAlive())
            result.append(senderOf(slot, *name));
    }
    return result;
}

std::optional<TextureShareRegistry::Sender> TextureShareRegistry::find(const QString &name)
{
    // Each lookup rebuilds the whole list, liveness checks included; among equal names, the first
    // in slot order wins.
    for (const Sender &sender : senders()) {
        if (sender.name == name)
            return sender;
    }
    return std::nullopt;
}

void TextureShareRegistry::sweepStaleSlots()
{
    // Runs while add already holds the lock. A slot is cleared even when its name is damaged,
    // because the segment key does not depend on the name.
    SenderSlot *table = slotsOf(m_memory.data());
    for (int i = 0; i < MaxSenders; ++i) {
        SenderSlot &slot = table[i];
        if (!slot.used || ownerOf(slot).isAlive())
            continue;
        const std::optional<QByteArray> name = slotName(slot);
        qDebug() << "Texture sharing: the sender" << (name ? QString::fromLocal8Bit(*name) : QString())
                 << "of the ended process" << slot.ownerPid << "is removed";
        // The key is rebuilt from the slot's owner and generation, the same inputs segmentKey
        // received for that sender.
        removeSegment(segmentKey(senderOf(slot, name.value_or(QByteArray()))));
        std::memset(&slot, 0, sizeof slot);
    }
}

std::optional<quint32> TextureShareRegistry::takeGeneration()
{
    if (!open())
        return std::nullopt;
    Locker lock(this);
    if (!lock.isLocked())
        return std::nullopt;
    RegistryHeader *header = headerOf(m_memory.data());
    // Post-increment, so the caller gets the current value. When the counter wraps from 4294967295
    // to 0, the next call would get 0; that value is skipped and the call gets 1.
    quint32 generation = header->nextGeneration++;
    if (generation == 0) // after a wrap: 0 stays "never set"
        generation = header->nextGeneration++;
    return generation;
}

bool TextureShareRegistry::add(const Sender &sender)
{
    const QByteArray encoded = encodedName(sender.name);
    if (encoded.isEmpty()) {
        qWarning() << "Texture sharing: the sender name" << sender.name.left(MaxNameLength + 1)
                   << "is empty or longer than" << MaxNameLength << "bytes";
        return false;
    }
    if (!open())
        return false;
    Locker lock(this);
    if (!lock.isLocked())
        return false;
    // Sweeping first lets this same call reuse a name or a slot that a dead process held.
    sweepStaleSlots();
    SenderSlot *table = slotsOf(m_memory.data());
    SenderSlot *free = nullptr;
    for (int i = 0; i < MaxSenders; ++i) {
        if (!table[i].used) {
            if (!free)
                free = &table[i];
        } else if (slotName(table[i]) == encoded) {
            qWarning() << "Texture sharing: a sender named" << sender.name << "exists already";
            return false;
        }
    }
    if (!free) {
        qWarning() << "Texture sharing: no room for the sender" << sender.name << "- the list holds" << MaxSenders;
        return false;
    }
    std::memset(free, 0, sizeof *free);
    std::memcpy(free->name, encoded.constData(), size_t(encoded.size()));
    free->width = sender.width;
    free->height = sender.height;
    free->generation = sender.generation;
    free->ownerPid = sender.owner.pid;
    free->ownerStart = sender.owner.start;
    free->used = 1;
    return true;
}

bool TextureShareRegistry::update(const Sender &sender)
{
    const QByteArray encoded = encodedName(sender.name);
    if (encoded.isEmpty() || !open())
        return false;
    Locker lock(this);
    if (!lock.isLocked())
        return false;
    SenderSlot *table = slotsOf(m_memory.data());
    for (int i = 0; i < MaxSenders; ++i) {
        SenderSlot &slot = table[i];
        // The owner has to match as well as the name, so one process cannot change another
        // process's sender.
        if (slot.used && slot.ownerPid == sender.owner.pid && slot.ownerStart == sender.owner.start
            && slotName(slot) == encoded) {
            slot.width = sender.width;
            slot.height = sender.height;
            slot.generation = sender.generation;
            return true;
        }
    }
    return false;
}

void TextureShareRegistry::remove(const QString &name)
{
    const QByteArray encoded = encodedName(name);
    // remove does not open the list: a registry that never attached has added nothing it could
    // take back.
    if (encoded.isEmpty() || !m_memory.isAttached())
        return;
    Locker lock(this);
    if (!lock.isLocked())
        return;
    const ProcessIdentity self = ProcessIdentity::current();
    SenderSlot *table = slotsOf(m_memory.data());
    for (int i = 0; i < MaxSenders; ++i) {
        // Only slots of this process are cleared; the frame segment is not touched here.
        if (table[i].used && table[i].ownerPid == self.pid && table[i].ownerStart == self.start
            && slotName(table[i]) == encoded)
            std::memset(&table[i], 0, sizeof table[i]);
    }
}
