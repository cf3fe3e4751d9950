#pragma once

#include "sources/areasource.h"

#include <QDataStream>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMultiMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QVariant>

#include <functional>

class WorkContext;

// The one registry of media sources of an editor instance: creates sources
// by type, shares one source per key, knows the default source, writes and
// reads the sources section of the project, and unloads ghost sources that
// no slice has used for a while. It owns every registered source.
class SourcesFactory : public QObject
{
    Q_OBJECT

public:
    // Makes a source of one type; the source registers itself with the
    // factory installed in the work context while it is constructed.
    using Creator = std::function<AreaSource *(WorkContext *context, const QString &path, const QString &suffix,
                                                const QVariant &data)>;
    using Clock = std::function<qint64()>;
    using HistoryPosition = std::function<int()>;

    // Process-wide table of creatable types. A type whose keys carry a
    // suffix gets the key split at its first "#" (past position 0).
    static void registerType(int type, Creator creator, bool keyHasSuffix = false);
    static bool isKnownType(int type);

    SourcesFactory(WorkContext *context, QObject *parent);
    // The sources of a throw-away document (a trial read, a scratch
    // document): no ghost cleaning, and its end goes unannounced.
    struct Trial {};
    SourcesFactory(WorkContext *context, Trial);
    bool isTrial() const { return m_trial; }
    ~SourcesFactory() override;

    AreaSource *create(int type, const QString &key, const QVariant &data);
    AreaSource *createAndLoad(int type, const QString &key, const QVariant &data);

    void registerSource(AreaSource *source);
    void unregisterSource(AreaSource *source);
    // A source released for a deferred deletion: its key no longer names it,
    // so create() makes a new source of the key instead of handing it out.
    void retireSource(AreaSource *source);

    // The id that slices and playlists save: h = 31·h + UTF-16 code unit,
    // from 0, modulo 2^32. Stable across processes, unlike qHash.
    static uint keyHash(const QString &key);
    static uint sourceId(const AreaSource *source);
    AreaSource *findById(uint id) const;
    // The source registered under the key; null when none is, or when it
    // waits for its deferred deletion.
    AreaSource *findByKey(const QString &key) const;

    AreaSource *createDefaultSource();
    AreaSource *defaultSource() const { return m_defaultSource; }

    // The sources section of a project body or undo snapshot. restore reads
    // the whole section first without touching the registered sources; a
    // section it cannot read completely is refused (false, the stream marked
    // corrupt) and the registered sources stay as they were.
    // An undo state (undoState) restores the document, not what plays: its
    // playlists go on showing the items they show.
    void save(QDataStream &stream);
    bool restore(QDataStream &stream, quint32 version, bool undoState = false);

    // While it lives, the ids that a document's slices and playlists name
    // are found only among the sources that its own sources section
    // restored: sources that the former document left registered (held over
    // the read, ghosts kept for its undo) are shared when the section names
    // their key, and never taken by an id that the section does not hold.
    // A file's read (file) gives a registered source whose key its section
    // names the serial it would give a source it made: the file's sources
    // keep its order, and its id counter moves as when nothing was open
    // before.
    class DocumentRead
    {
    public:
        explicit DocumentRead(SourcesFactory *factory, bool file);
        ~DocumentRead();
        DocumentRead(const DocumentRead &) = delete;
        DocumentRead &operator=(const DocumentRead &) = delete;

        // The file read takes the open document's place: see replaceFileSources.
        void replaceFileSources();

    private:
        SourcesFactory *const m_factory;
    };
    // The sources that a file brought stay while its document is open, also
    // those that nothing of it shows (a list whose slice names another key),
    // as when it is opened first. A document that takes its place (another
    // file, Project > New) keeps of them only those its own file restored
    // (sources); the others that nothing holds are let go of as their last
    // holder would let go of them: a list leaves and releases its items, a
    // medium becomes a ghost that the clean-up unloads.
    void replaceFileSources(const QSet<const AreaSource *> &sources);
    // An undo state's sources section is being read into the registered sources.
    bool isRestoringUndoState() const { return m_restoringUndoState; }

    // The item a playlist was last seen to show by choice (its user's, its
    // play's, a file's), by the playlist's key: which item shows is no part
    // of the document, yet a redo back to where the playlist lists it again
    // shows it again, also when the undo went past the item's addition and
    // the playlist fell back to another. Kept for playlists that an undo
    // removed, whose redo makes them anew under the same key.
    struct ShownItem
    {
        QString source;
        int index = -1;
    };
    void rememberShownItem(const QString &playlist, const ShownItem &item) { m_shownItems.insert(playlist, item); }
    ShownItem shownItem(const QString &playlist) const { return m_shownItems.value(playlist); }
    // Reads over a sources section through throw-away sources, leaving the
    // registered ones as they are; false (the stream marked corrupt) when
    // the section cannot be read whole.
    bool skipSection(QDataStream &stream, quint32 version);
    // A sources section from outside the document (the clipboard): only
    // keys new to the factory make sources, and only those that mayLoad
    // admits are loaded; a registered source keeps its own state. Refused
    // whole, as restore refuses, when it cannot be read.
    bool restoreAdding(QDataStream &stream, quint32 version, const std::function<bool(const AreaSource *)> &mayLoad);

    // Every source that something holds now, held once more: a document
    // read over the open one (an undo, a redo, a load) finds them by key and
    // id as they are, loaded and playing, instead of sources its clearing
    // has stopped, turned into ghosts or deleted. releaseHeld lets go of
    // them afterwards, so that what the new document does not use is
    // released as usual.
    QList<AreaSource *> holdInUse();
    static void releaseHeld(const QList<AreaSource *> &held);

    // The ghosts that played when their last holder let go of them (a
    // deletion stopped them), noted before an undo state is read.
    // playOnReturned then plays on those that the state brought back into
    // use and shows (bound straight to a slice, or their playlist's current
    // item): from the frame where the deletion stopped them, or, when
    // the ghost was unloaded meanwhile, from the start of the movie's loop.
    QList<QPointer<AreaSource>> ghostsThatPlayed() const;
    static void playOnReturned(const QList<QPointer<AreaSource>> &ghosts);

    void unloadAll();
    QList<AreaSource *> playlists() const;
    QList<AreaSource *> sources(int type) const;
    // Every registered source in serial order, ghosts included.
    QList<AreaSource *> allSources() const { return m_bySerial.values(); }

    // Milliseconds on the factory's clock; ghost ages are measured on it.
    qint64 now() const { return m_clock(); }
    void setClock(Clock clock);
    // The undo history's current position; ghost ages are also counted in it.
    int historyPosition() const { return m_historyPosition(); }
    void setHistoryPosition(HistoryPosition position);

public slots:
    void clearOldGhosts();

signals:
    void sourcesChanged();
    void attachedChanged();

private:
    bool readSection(QDataStream &stream, quint32 version, SourcesFactory &target, bool loadSources);
    bool admits(int type, const QString &key, const SourcesFactory &target) const;
    bool readsWholeSection(QDataStream &stream, quint32 version);
    void renumber(AreaSource *source);
    AreaSource *firstToDelete() const;
    void releaseKey(AreaSource *source);

    WorkContext *m_workContext;
    QHash<QString, AreaSource *> m_byKey;
    // Several sources may share a serial when the project's id counter was
    // read back from a file; entries are removed by (serial, source).
    QMultiMap<int, AreaSource *> m_bySerial;
    AreaSource *m_defaultSource = nullptr;
    QTimer m_cleanupTimer;
    QElapsedTimer m_clockBase;
    Clock m_clock;
    HistoryPosition m_historyPosition;
    bool m_trial = false;
    bool m_restoringUndoState = false;
    // Set by a DocumentRead: findById finds only the sources the section
    // being read has restored so far.
    bool m_readingDocument = false;
    bool m_readingFile = false;
    QSet<const AreaSource *> m_documentSources;
    // What the open document's file restored.
    QSet<const AreaSource *> m_fileSources;
    QHash<QString, ShownItem> m_shownItems;
};
