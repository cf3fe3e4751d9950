/*
 * Creates, registers and persists the editor's media sources. Creation goes through a static table
 * of type creators. Each new source registers with the factory installed in the work context,
 * landing in m_bySerial (each registered source, by serial) and m_byKey (one source per key).
 * Saving writes a count, then typed and keyed records. Restoring reads a section twice: first into
 * a throw-away trial factory to prove that it reads whole, then for real with loading. A timer
 * unloads ghosts after enough time or history steps, and two helper pairs hold in-use sources or
 * restart played ghosts across an operation.
 */
#include "sources/sourcesfactory.h"

#include "project.h"
#include "sources/agentbindsource.h"
#include "sources/defaultsource.h"
#include "sources/sourcetypes.h"
#include "utils/loadreport.h"
#include "utils/workcontext.h"

#include <QDebug>
#include <QIODevice>
#include <QPointer>

namespace {

constexpr int CleanupIntervalMs = 30000;
constexpr qint64 GhostLifetimeMs = 60000;
constexpr int GhostHistorySteps = 6;
// Smallest entry: its qint32 type and the qint32 length of an empty key.
constexpr qint64 MinEntryBytes = 8;

// One table row: the creator, and whether keys of this type carry a "#suffix" that create splits
// off.
struct SourceType
{
    SourcesFactory::Creator create;
    bool keyHasSuffix = false;
};

// A function-local static exists from its first use whatever the static initialization order, and
// every factory shares it, trial ones included.
QHash<int, SourceType> &typeTable()
{
    static QHash<int, SourceType> table;
    return table;
}

} // namespace

void SourcesFactory::registerType(int type, Creator creator, bool keyHasSuffix)
{
    // insert replaces an earlier row, so a type registered again keeps only its last creator.
    typeTable().insert(type, SourceType {std::move(creator), keyHasSuffix});
}

bool SourcesFactory::isKnownType(int type)
{
    return typeTable().contains(type);
}

SourcesFactory::SourcesFactory(WorkContext *context, QObject *parent)
    : QObject(parent)
    , m_workContext(context)
{
    registerStandardSourceTypes();
    m_clockBase.start();
    // The default clock counts milliseconds since construction, and the default history position
    // is always 0. Until setHistoryPosition is called, only the age limit unloads ghosts.
    m_clock = [this] { return m_clockBase.elapsed(); };
    m_historyPosition = [] { return 0; };
    m_cleanupTimer.setInterval(CleanupIntervalMs);
    m_cleanupTimer.setTimerType(Qt::VeryCoarseTimer);
    connect(&m_cleanupTimer, &QTimer::timeout, this, &SourcesFactory::clearOldGhosts);
    m_cleanupTimer.start();
}

// A trial factory only holds throw-away sources for a test read: it runs no ghost cleanup and
// writes no log line when destroyed.
SourcesFactory::SourcesFactory(WorkContext *context, Trial)
    : SourcesFactory(context, nullptr)
{
    m_trial = true;
    m_cleanupTimer.stop();
}

SourcesFactory::~SourcesFactory()
{
    if (m_defaultSource)
        m_defaultSource->release();
    // values() iterates a copy, so the iteration survives any registry change that stopping
    // causes.
    for (AreaSource *source : m_bySerial.values()) {
        if (source->isPlaying())
            source->stop();
    }
    // A deleted source leaves the registry itself; playlists go last because
    // they hold references to their members.
    while (AreaSource *source = firstToDelete())
        delete source;
    if (!m_trial)
        qDebug() << "SourcesFactory is destroyed";
}

// Picks the destructor's next victim: the first non-playlist met, else the first playlist, else
// null, which ends the destructor's loop. With a playlist A and sources B and C, it returns B, C,
// then A.
AreaSource *SourcesFactory::firstToDelete() const
{
    AreaSource *playlist = nullptr;
    for (AreaSource *source : m_bySerial) {
        if (source->type() != AreaSource::PLAYLIST)
            return source;
        if (!playlist)
            playlist = source;
    }
    return playlist;
}

void SourcesFactory::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

void SourcesFactory::setHistoryPosition(HistoryPosition position)
{
    m_historyPosition = std::move(position);
}

// A known key returns its registered source, ignoring type and data, so create never makes a
// second source of a key. Otherwise stale ghosts are unloaded before the creator runs.
AreaSource *SourcesFactory::create(int type, const QString &key, const QVariant &data)
{
    if (AreaSource *existing = m_byKey.value(key))
        return existing;

    clearOldGhosts();

    const auto entry = typeTable().constFind(type);
    // An unknown type creates nothing; readSection turns that into an unreadable section.
    if (entry == typeTable().constEnd()) {
        qDebug() << "Creating is failed. Unknow source type:" << type;
        return nullptr;
    }

    QString path = key;
    QString suffix;
    const int hash = key.indexOf(QLatin1Char('#'));
    // Only the first "#" splits, and only after at least one character. "clip.qml#2" gives path
    // "clip.qml" and suffix "2", "a#b#c" gives "a" and "b#c", and "#2" stays a whole path with no
    // suffix.
    if (entry->keyHasSuffix && hash > 0) {
        path = key.left(hash);
        suffix = key.mid(hash + 1);
    }
    // The new source registers with the factory installed in the context.
    Q_ASSERT(m_workContext->sources == this);
    return entry->create(m_workContext, path, suffix, data);
}

AreaSource *SourcesFactory::createAndLoad(int type, const QString &key, const QVariant &data)
{
    AreaSource *source = create(type, key, data);
    if (source)
        source->load();
    return source;
}

void SourcesFactory::registerSource(AreaSource *source)
{
    // Registering the same object twice is ignored, because the lookup matches serial and pointer
    // together.
    const auto existing = m_bySerial.constFind(source->serial(), source);
    if (existing != m_bySerial.constEnd())
        return;
    // A second source of a key (one renamed onto a taken key) stays owned,
    // saved and findable by id; the key keeps naming the first.
    m_bySerial.insert(source->serial(), source);
    if (!m_byKey.contains(source->key()))
        m_byKey.insert(source->key(), source);
    else
        qDebug() << "Media source key" << source->key() << "is already taken";
    emit sourcesChanged();
}

void SourcesFactory::unregisterSource(AreaSource *source)
{
    // A source that is not registered returns here, so a second unregister changes nothing.
    if (m_bySerial.remove(source->serial(), source) == 0)
        return;
    // A source leaving the registry also drops out of the document and file sets, and stops being
    // the default source.
    m_documentSources.remove(source);
    m_fileSources.remove(source);
    releaseKey(source);
    if (m_defaultSource == source)
        m_defaultSource = nullptr;
    emit sourcesChanged();
}

void SourcesFactory::retireSource(AreaSource *source)
{
    // The source stays in m_bySerial until it is unregistered, but it gives up its key now.
    releaseKey(source);
}

// The key goes on to another source registered under it, never to one that
// waits for its deletion.
void SourcesFactory::releaseKey(AreaSource *source)
{
    // Only the holder of the key releases it; a second source under the same key leaves the
    // mapping alone.
    if (m_byKey.value(source->key()) != source)
        return;
    m_byKey.remove(source->key());
    // The successor is the first non-retired source with the same key in m_bySerial's iteration
    // order. With none, the key stays free until another source registers under it.
    for (AreaSource *other : qAsConst(m_bySerial)) {
        if (other != source && other->key() == source->key() && !other->isRetired()) {
            m_byKey.insert(other->key(), other);
            break;
        }
    }
}

// Multiplies by 31 in unsigned 32-bit arithmetic, which wraps on overflow. "ab" gives 31 × 97 + 98
// = 3105. The id depends only on the characters, so the same key gives the same id in every run.
uint SourcesFactory::keyHash(const QString &key)
{
    quint32 h = 0;
    for (const QChar c : key)
        h = 31u * h + c.unicode();
    return h;
}

uint SourcesFactory::sourceId(const AreaSource *source)
{
    return keyHash(source->key());
}

AreaSource *SourcesFactory::findById(uint id) const
{
    // A linear scan: two keys with equal hashes share an id, and the scan returns whichever it
    // meets first. While a document is read, only sources that the document made qualify, so its
    // ids never reach sources outside it.
    for (AreaSource *source : m_bySerial) {
        if (sourceId(source) == id && !source->isRetired()
            && (!m_readingDocument || m_documentSources.contains(source)))
            return source;
    }
    return nullptr;
}

// A scope guard for reading a document. It starts an empty set of document sources and sets the
// reading flags that readSection and findById consult; its destructor clears both. A null factory
// makes it inert.
SourcesFactory::DocumentRead::DocumentRead(SourcesFactory *factory, bool file)
    : m_factory(factory)
{
    if (!m_factory)
        return;
    m_factory->m_documentSources.clear();
    m_factory->m_readingDocument = true;
    m_factory->m_readingFile = file;
}

SourcesFactory::DocumentRead::~DocumentRead()
{
    if (!m_factory)
        return;
    m_factory->m_readingDocument = false;
    m_factory->m_readingFile = false;
    m_factory->m_documentSources.clear();
}

// Must run within the guard's lifetime, before the destructor clears the set it passes.
void SourcesFactory::DocumentRead::replaceFileSources()
{
    if (m_factory)
        m_factory->replaceFileSources(m_factory->m_documentSources);
}

void SourcesFactory::replaceFileSources(const QSet<const AreaSource *> &sources)
{
    // Collects the sources of the previous file that the new document did not make, leaving out
    // the default source.
    QList<QPointer<AreaSource>> former;
    for (AreaSource *source : qAsConst(m_bySerial)) {
        if (m_fileSources.contains(source) && !sources.contains(source) && source != m_defaultSource)
            former.append(source);
    }
    m_fileSources = sources;
    // A list let go of releases its items: one of them may be gone by its turn.
    for (const QPointer<AreaSource> &source : qAsConst(former)) {
        if (source)
            source->releaseUnheld();
    }
}

void SourcesFactory::renumber(AreaSource *source)
{
    // The source gets a fresh serial from the work context's nextId. Removing it first and
    // reinserting it after keeps m_bySerial keyed by its current serial, which a plain
    // reassignment would leave stale.
    m_bySerial.remove(source->serial(), source);
    source->m_serial = m_workContext->nextId();
    m_bySerial.insert(source->serial(), source);
}

AreaSource *SourcesFactory::findByKey(const QString &key) const
{
    AreaSource *source = m_byKey.value(key);
    return source && !source->isRetired() ? source : nullptr;
}

AreaSource *SourcesFactory::createDefaultSource()
{
    const Project *project = m_workContext->project;
    // A project with an instance name serves agents. Its default source is an agent binding under
    // a fixed key when that type is registered; otherwise it is a plain default texture.
    const bool servesAgent = project && !project->instanceName.isEmpty();
    if (servesAgent && isKnownType(AreaSource::AGENT_BIND)) {
        m_defaultSource = typeTable().value(AreaSource::AGENT_BIND)
                              .create(m_workContext, QStringLiteral("_DEFAULT_AGENT_BIND_"), QString(), QVariant());
        // The default source of an agent project is drawn by every agent.
        if (auto *agentSource = qobject_cast<AgentBindSource *>(m_defaultSource))
            agentSource->setAgentId(0);
    } else {
        m_defaultSource = new DefaultSource(m_workContext, QStringLiteral("_DEFAULT_TEXTURE_"));
    }
    return m_defaultSource;
}

void SourcesFactory::save(QDataStream &stream)
{
    QList<AreaSource *> plain;
    QList<AreaSource *> playlists;
    for (AreaSource *source : m_bySerial) {
        // Sources with a refCount of 0 or less, and the default source, are not saved.
        if (source->refCount() <= 0 || source == m_defaultSource)
            continue;
        (source->type() == AreaSource::PLAYLIST ? playlists : plain).append(source);
    }
    // Playlists refer to their members by id, so members come first.
    stream << qint32(plain.size() + playlists.size());
    // Each entry is a qint32 type, the QString key and then the source's own record, which carries
    // no length; readSection reads exactly this layout.
    for (AreaSource *source : plain + playlists) {
        stream << qint32(source->type()) << source->key();
        source->save(stream);
    }
}

bool SourcesFactory::restore(QDataStream &stream, quint32 version, bool undoState)
{
    QIODevice *device = stream.device();
    // Two passes need to seek back, so a sequential device is refused and the stream is marked
    // corrupt.
    if (!device || device->isSequential()) {
        qWarning() << "The sources section can only be read from a file or a buffer";
        stream.setStatus(QDataStream::ReadCorruptData);
        return false;
    }
    const qint64 start = device->pos();
    // First pass: the whole section must read into throw-away sources before any real source is
    // touched.
    if (!readsWholeSection(stream, version)) {
        stream.setStatus(QDataStream::ReadCorruptData);
        return false;
    }
    device->seek(start);
    m_restoringUndoState = undoState;
    const bool read = readSection(stream, version, *this, true);
    m_restoringUndoState = false;
    if (!read) {
        // The trial read took the same path; only a record reader whose
        // result depends on more than its bytes can get here.
        qCritical() << "The sources section changed its reading between two passes";
        stream.setStatus(QDataStream::ReadCorruptData);
        return false;
    }
    return true;
}

// Adds a saved section's sources beside the current ones. Keys already registered are read past
// and left as they are. New ones are made and restored, and loaded only when mayLoad allows.
bool SourcesFactory::restoreAdding(QDataStream &stream, quint32 version,
                                   const std::function<bool(const AreaSource *)> &mayLoad)
{
    QIODevice *device = stream.device();
    const qint64 start = device ? device->pos() : 0;
    if (!skipSection(stream, version))
        return false;
    device->seek(start);
    qint32 count = 0;
    stream >> count;
    for (qint32 i = 0; i < count && stream.status() == QDataStream::Ok; ++i) {
        qint32 type = 0;
        QString key;
        stream >> type >> key;
        if (m_byKey.contains(key)) {
            // Read over through a throw-away source of the same kind.
            SourcesFactory *const installed = m_workContext->sources;
            // The trial factory is installed only while its throw-away source is made and reads
            // the record, so the registered source keeps its state and the stream reaches the next
            // entry.
            SourcesFactory trial(m_workContext, Trial {});
            m_workContext->sources = &trial;
            if (AreaSource *reader = trial.create(type, key, QVariant()))
                reader->restore(stream, version);
            m_workContext->sources = installed;
            continue;
        }
        AreaSource *source = create(type, key, QVariant());
        // The trial pass already refused unknown types, so this stops only on a creator that
        // returns null.
        if (!source)
            break;
        source->restore(stream, version);
        if (stream.status() == QDataStream::Ok && mayLoad(source))
            source->load();
    }
    if (stream.status() != QDataStream::Ok) {
        qCritical() << "The sources section changed its reading between two passes";
        stream.setStatus(QDataStream::ReadCorruptData);
        return false;
    }
    return true;
}

bool SourcesFactory::skipSection(QDataStream &stream, quint32 version)
{
    QIODevice *device = stream.device();
    // On success the stream stands after the section, so a caller that only wants to skip it is
    // done.
    if (!device || device->isSequential() || !readsWholeSection(stream, version)) {
        stream.setStatus(QDataStream::ReadCorruptData);
        return false;
    }
    return true;
}

// Records carry no length, so the only way to know that a section reads to
// its end is to read it: into throw-away sources of a trial factory.
bool SourcesFactory::readsWholeSection(QDataStream &stream, quint32 version)
{
    // The read for real that follows tells what it changes.
    const LoadReport::TrialRead trialRead;
    // Each new source registers with the context's factory, so the trial factory is installed
    // there. The real factory is put back before the trial goes out of scope and deletes its
    // sources.
    SourcesFactory *const installed = m_workContext->sources;
    bool whole = false;
    {
        SourcesFactory trial(m_workContext, Trial {});
        m_workContext->sources = &trial;
        whole = readSection(stream, version, trial, false);
        m_workContext->sources = installed;
    }
    return whole;
}

bool SourcesFactory::readSection(QDataStream &stream, quint32 version, SourcesFactory &target, bool loadSources)
{
    qint32 count = 0;
    stream >> count;
    // Each entry takes at least 8 bytes, so the count must fit in what remains. With 100 bytes
    // left, at most 12 entries pass, and a count of 1,000,000 is refused before any loop runs.
    if (stream.status() != QDataStream::Ok || count < 0
        || qint64(count) > stream.device()->bytesAvailable() / MinEntryBytes) {
        qWarning() << "The sources section is unreadable: bad entry count" << count;
        return false;
    }
    for (qint32 i = 0; i < count; ++i) {
        qint32 type = 0;
        QString key;
        stream >> type >> key;
        if (stream.status() != QDataStream::Ok) {
            qWarning() << "The sources section is unreadable: entry" << i << "is cut short";
            return false;
        }
        // Checked before create, because create would hand back the registered source and let it
        // read a record of another type.
        if (!admits(type, key, target))
            return false;
        // Looked up before create: if the key is known, create returns this same source, which
        // then reads the record in place.
        AreaSource *const shared = target.m_byKey.value(key);
        AreaSource *source = target.create(type, key, QVariant());
        if (!source) {
            qDebug() << "Media source " << key << " restore is failed.";
            qWarning() << "The sources section is unreadable: entry" << i << "has the unknown type" << type;
            return false;
        }
        // At the point where a source the section makes takes its serial.
        if (shared && target.m_readingFile)
            target.renumber(shared);
        source->restore(stream, version);
        if (stream.status() != QDataStream::Ok) {
            qWarning() << "The sources section is unreadable: the record of" << key << "is cut short or corrupt";
            return false;
        }
        // Records which sources this document made, for findById and replaceFileSources.
        if (target.m_readingDocument)
            target.m_documentSources.insert(source);
        if (loadSources)
            source->load();
    }
    return true;
}

// A registered source reads the entry's record in place of a new one, so its
// class must read the record that the entry's type wrote.
bool SourcesFactory::admits(int type, const QString &key, const SourcesFactory &target) const
{
    // Looks first in this factory, then in the target. In a trial pass the real registry still
    // decides, and a key repeated within the section meets the trial source made earlier for it.
    AreaSource *existing = m_byKey.value(key);
    if (!existing)
        existing = target.m_byKey.value(key);
    if (!existing)
        return true;
    if (existing == m_defaultSource) {
        qWarning() << "The sources section is unreadable: it names the default source" << key;
        return false;
    }
    if (existing->type() != type) {
        qWarning() << "The sources section is unreadable: the key" << key << "belongs to a source of type"
                   << existing->type() << "but the entry has type" << type;
        return false;
    }
    return true;
}

void SourcesFactory::clearOldGhosts()
{
    const int position = historyPosition();
    const qint64 time = now();
    // values() iterates a copy, so unload cannot disturb the loop; only loaded ghosts are looked
    // at.
    for (AreaSource *source : m_bySerial.values()) {
        if (!source->isLoaded() || !source->isGhost())
            continue;
        // A ghost made at history position 3 is unloaded at position 10 (10 − 3 = 7 > 6), or at
        // any position once more than 60,000 ms have passed since it became a ghost.
        if (position - source->ghostHistoryPosition() > GhostHistorySteps
            || time - source->ghostSince() > GhostLifetimeMs) {
            qDebug() << "Unload ghost sources:" << source->displayName();
            source->unload();
        }
    }
}

// Acquires each in-use, non-default, non-retired source and returns them; the caller must pass the
// list to releaseHeld to balance each acquire.
QList<AreaSource *> SourcesFactory::holdInUse()
{
    QList<AreaSource *> held;
    for (AreaSource *source : qAsConst(m_bySerial)) {
        if (source->refCount() > 0 && source != m_defaultSource && !source->isRetired()) {
            source->acquire();
            held.append(source);
        }
    }
    return held;
}

void SourcesFactory::releaseHeld(const QList<AreaSource *> &held)
{
    for (AreaSource *source : held)
        source->release();
}

// A QPointer entry turns null if its source is deleted before playOnReturned runs.
QList<QPointer<AreaSource>> SourcesFactory::ghostsThatPlayed() const
{
    QList<QPointer<AreaSource>> ghosts;
    for (AreaSource *source : m_bySerial) {
        if (source->playedWhenReleased())
            ghosts.append(source);
    }
    return ghosts;
}

void SourcesFactory::playOnReturned(const QList<QPointer<AreaSource>> &ghosts)
{
    for (AreaSource *source : ghosts) {
        // Only sources that came back in use are restarted: deleted, still-ghost, retired or
        // unreferenced ones are skipped.
        if (!source || source->isGhost() || source->isRetired() || source->refCount() <= 0)
            continue;
        // An item that its playlist does not show stays where it stands, as
        // the items a playlist moves away from do.
        AreaSource *playlist = source->playlist();
        if (!playlist || playlist->currentItem() == source)
            source->start();
    }
}

void SourcesFactory::unloadAll()
{
    for (AreaSource *source : m_bySerial.values())
        source->unload();
}

QList<AreaSource *> SourcesFactory::playlists() const
{
    QList<AreaSource *> result;
    for (AreaSource *source : m_bySerial) {
        // Ghost and retired playlists are left out, whereas sources(type) below filters by type
        // alone.
        if (source->type() == AreaSource::PLAYLIST && !source->isGhost() && !source->isRetired())
            result.append(source);
    }
    return result;
}

QList<AreaSource *> SourcesFactory::sources(int type) const
{
    QList<AreaSource *> result;
    for (AreaSource *source : m_bySerial) {
        if (source->type() == type)
            result.append(source);
    }
    return result;
}
