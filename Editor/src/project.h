#pragma once

#include "primitives/formatversion.h"

#include <QByteArray>
#include <QDataStream>
#include <QDateTime>
#include <QFileInfoList>
#include <QHash>
#include <QList>
#include <QLockFile>
#include <QMultiMap>
#include <QObject>
#include <QSize>
#include <QString>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>

class Area;
class HistoryStack;
class MapPrimitive;
class QIODevice;
class QSaveFile;
class WorkContext;

// The document of the editor: every mapping primitive by id and in draw
// order, the output frame size, the document flags, the named data blocks
// that other parts store with the project, the undo history and the
// autosave file. All operations run on the GUI thread.
class Project : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool inputMode READ isInputMode WRITE setInputMode NOTIFY inputModeChanged)
    Q_PROPERTY(QString caption READ getCaption WRITE setCaption NOTIFY captionChanged)
    Q_PROPERTY(QString loadedFileName READ getLoadedFileName WRITE setLoadedFileName NOTIFY loadedFileNameChanged)

public:
    // The file envelope: magic text and the version this editor writes.
    static const QString FileMagic;
    static constexpr quint32 FileVersion = FormatVersion::Current;
    // Up to this version records carry no object type and every record is a slice.
    static constexpr quint32 LastUntypedVersion = FormatVersion::OldSliceLayout;
    static constexpr quint32 DefaultFlags = 0x3582;
    static const QSize DefaultTargetSize;
    // Above this many primitives the canvas and the tools take shortcuts.
    static constexpr int LargeProjectCount = 100;
    // Bytes of the file header record.
    static constexpr int FileHeaderSize = 28;
    // The largest output frame side any render is asked for; a GL driver
    // that holds less lowers it (WorkContext::maxTextureSize).
    static constexpr int MaxTargetSide = 16384;
    // The largest output frame area: 64 megapixels, an 8192 x 8192 frame.
    // The editor holds the frame several times over (master render, canvas,
    // outputs), a quarter of a gigabyte each at this size, and a software GL
    // takes about a minute for one such frame; the largest shows (four 4K
    // projectors side by side, 33 megapixels; a 16384 x 4096 LED wall) fit.
    static constexpr qint64 MaxTargetArea = qint64(8192) * 8192;
    // Changes without an undo point of their own (OSC) are taken into one
    // undo point, and so into the autosave, this long after the first.
    static constexpr int ChangeSettleMs = 1000;

    // Bits of the flag word saved in the file header.
    enum Flag {
        FlagAllowOutside = 0x1,
        FlagAlwaysOnTop = 0x2,
        FlagSoloEdit = 0x4,
        FlagPart2Rules = 0x8,
        FlagPart3Rules = 0x10,
        FlagPart4Rules = 0x20,
        FlagMute = 0x40,
        FlagShowMouse = 0x80,
        FlagShowVertices = 0x100,
        FlagShowGrid = 0x200,
        FlagShowLabels = 0x400,
        FlagEdgeRefine = 0x800,
        FlagShowContent = 0x1000,
        FlagShowInfo = 0x2000,
    };

    Project(WorkContext *context, const QString &instanceName);
    // A throw-away document that reads bytes through once to prove them
    // whole (a file's body, the clipboard's slices): no history, no
    // autosave, and its sources section only read over. It touches nothing
    // of the program: the program's edits never go to it, and its end
    // leaves them where they went before.
    struct Trial {};
    Project(WorkContext *context, Trial);
    ~Project() override;

    // The next object id; the counter advances by one.
    int nextId();
    // The editing context the document belongs to.
    WorkContext *context() const { return m_context; }

    // --- primitives ---
    Area *createArea();
    Area *createTriangleArea();
    void addPrimitive(MapPrimitive *primitive);
    void addPrimitives(const QList<MapPrimitive *> &list);
    void removePrimitive(int id);
    void moveUp(int id);
    void moveDown(int id);
    int maxOrder() const;
    void updateOrder();
    QList<MapPrimitive *> orderedPrimitives(bool topLevelOnly) const;
    QList<MapPrimitive *> primitivesByCategory(int category) const;
    QList<MapPrimitive *> primitivesByType(int objectType) const;
    QList<MapPrimitive *> slices(bool topLevelOnly) const;
    MapPrimitive *primitiveByName(const QString &name) const;
    void invalidateAll();
    void selectNext();
    void selectPrevious();
    void setGlobalOpacity(float value);
    void clear();
    void newProject();
    // Makes the document an untitled one and tells the windows
    // (newProjectLoaded) before its first undo point.
    void startUntitled();
    void addHistoryState();
    // The document changed where no undo point was asked for (OSC, an
    // editor of the parameters view): it is unsaved from now, and the change
    // reaches the history and the autosave within ChangeSettleMs, together
    // with whatever else changed meanwhile.
    void markChanged();
    // Has the owners of the named blocks store them, and marks the document
    // changed when a block, or a setting the file holds beside the
    // primitives (the flags, the output frame size, the background image),
    // now differs from what the last check found. Called after a user's
    // gesture: the blocks (pixel mapping, devices, outputs, global volume
    // and opacity) are kept by windows that change them in many places, and
    // are no part of the undo states; the settings are set from menus and
    // panels that ask for no undo point, and the flags are in no undo state.
    void checkSettings();
    // The owner of the named block key has read the document just opened
    // or made, and stored the block as this editor writes it (the pixel
    // mapping does so a moment after the load). That is no edit: the next
    // check finds no change in it, and a document opened from its file holds
    // what the file holds. Work opened from a backup stays compared with
    // the file as the load read it.
    void blockTakenIn(const QString &key);
    bool hasUnsettledChange() const { return m_changeTimer.isActive(); }
    void undo();
    void redo();
    // The output frame size that the renders can hold: a side that is not
    // positive gives the size of a new project; a frame with a side larger
    // than the renders hold, or a larger area than MaxTargetArea, is scaled
    // down to fit, keeping its shape. A change is logged, naming where the
    // size came from, and noted for the load report.
    QSize boundedTargetSize(QSize size, const char *from) const;
    // Takes the GL maximum texture size into the bound, and holds the open
    // document to it (which then no longer matches its file).
    void applyRenderLimit(int maxTextureSize);

    // --- the file ---
    // Writes the body; a snapshot leaves out the named blocks.
    void save(QDataStream &stream, bool snapshot);
    // Reads a body written by save in that version. False when the body is
    // cut short or damaged; the primitives read up to there stay.
    bool restore(QDataStream &stream, quint32 version, bool snapshot);
    MapPrimitive *restorePrimitiveByObjectType(ushort objectType, QDataStream &stream, quint32 version);
    // Writes the project file atomically through device (not open); a QFile
    // is replaced by a save file on its name. False, with the failure
    // message, when it cannot be written; the document then stays unsaved.
    bool saveProject(QIODevice *device, bool updateFolder);
    // False when the file cannot be read or is no project of a version this
    // editor knows; the open document, its name and path then stay as they were.
    bool loadProject(const QString &path, bool updateFolder);
    // Tells the user that the file was not opened, and why.
    void loadFailed(const QString &path, const QString &reason);
    // The snapshot form of the body, as the history takes it.
    QByteArray snapshot();
    // The whole project file: envelope, body and named blocks.
    QByteArray fileBytes();
    // The autosave file for a snapshot: the project file that the snapshot
    // and the current named blocks make.
    QByteArray autosaveBytes(const QByteArray &state) const;

    // --- autosave and recovery ---
    // The application's autosave folder, ending in "/".
    static QString autosaveFolder();
    QString autosaveFileName(const QString &path, bool untitled) const;
    void removeAutosaveFile();
    bool checkAutosaves();
    // Whether another running editor holds the autosave file at path.
    static bool isAutosaveInUse(const QString &path);
    // The files of the autosave folder that no running editor holds.
    static QFileInfoList recoverableAutosaves();
    static QString lockFileName(const QString &autosavePath);
    // Before the editor ends without asking (a remote restart, a signal):
    // unsaved work is written to the autosave file, which is then left
    // behind for the recovery at the next start. From then on the project
    // loads no file and removes no backup. False when the work could not be
    // written.
    bool preserveUnsavedWork();
    bool isEnding() const { return m_ending; }

    // --- grid layouts ---
    void newGrid(int columns, int rows, int meshQuality);
    void newRadialGrid(int sectors, int rings);

    // --- flags ---
    quint32 flags() const;
    void setFlags(quint32 word);

    bool isInputMode() const { return inputMode; }
    QString getCaption() const { return caption; }
    QString getLoadedFileName() const { return loadedFileName; }

    // Next object id. Saved with the file; clearing the document keeps it.
    qint32 idCounter = 0;
    // Every primitive of the document by its id; owned.
    QHash<int, MapPrimitive *> primitives;
    // The top-level primitives by order value; rebuilt by updateOrder only.
    QMultiMap<int, MapPrimitive *> drawOrder;
    HistoryStack *history = nullptr;
    // The primitive being edited; may be null. Set directly by the parts
    // that change it, which then emit currentPrimitiveChanged.
    MapPrimitive *currentPrimitive = nullptr;
    int editMode = 0;
    bool largeProject = false;
    // A load, undo or redo is rebuilding the document. Read by handlers on
    // other threads, which skip their input meanwhile.
    std::atomic<bool> restoring{false};
    // A file (or its backup) is being opened, until newProjectLoaded has
    // been handled: its primitives come in first (areasChanged), while the
    // windows still hold what they took of the former document.
    bool isOpeningFile() const { return m_openingFile; }
    bool inputMode = false;
    bool untitled = false;
    // Nothing would be lost by closing: the document is the one its file
    // holds (or a new one), as of its last undo state and named blocks.
    // Written through setSaved only, which announces it.
    bool saved = false;
    QString projectFolder;
    QString loadedFileName;
    bool autosaveEnabled = true;
    QString autosaveFile;
    bool disableRestore = false;

    bool allowOutside = false;
    bool alwaysOnTop = true;
    bool soloEdit = false;
    bool part2Rules = false;
    bool part3Rules = false;
    bool part4Rules = false;
    bool mute = false;
    bool showMouse = true;
    bool showVertices = true;
    bool showGrid = false;
    bool showLabels = true;
    bool edgeRefine = false;
    bool showContent = true;
    bool showInfo = true;

    bool readOnly = false;
    bool syncEditing = false;
    // 'The Show' mode: the outputs show the slices only.
    bool liveShow = false;
    // "Highlight slice mode": the outputs show the current slice alone, in
    // yellow on blue. Not saved.
    bool highlightMode = false;
    QSize targetSize = DefaultTargetSize;
    QString backgroundImage;
    int testPattern = 0;
    // The agent key the editor serves; empty in a normal editor.
    const QString instanceName;
    QString caption;
    float globalVolume = 1.0f;
    // Multiplies the opacity of every slice.
    float globalOpacity = 1.0f;
    bool historySuspended = false;
    // Named data blocks saved with the file, never with undo snapshots.
    QHash<QString, QByteArray> properties;

public slots:
    void setInputMode(bool on);
    void setCaption(const QString &text);
    void setLoadedFileName(const QString &name);
    // Takes boundedTargetSize of the size. Always announces the size.
    void setTargetSize(QSize size);
    void addHistoryStateDemand();

signals:
    void targetSizeChanged();
    void currentPrimitiveChanged();
    void inputModeChanged(bool on);
    void editModeChanged(bool on);
    // Primitives were added, removed, reordered or replaced, or a mesh
    // changed its quality.
    void areasChanged();
    void captionChanged(const QString &caption);
    void loadedFileNameChanged(const QString &name);
    void newProjectLoaded();
    void projectStartSave();
    void alwaysTopChanged();
    void volumeChanged();
    // An undo or redo is about to replace the primitives.
    void historyRestoring();
    void historyRestored();
    // The document became the one of its file again, or began to differ.
    void savedChanged(bool saved);

private:
    QList<MapPrimitive *> orderedWhere(bool topLevelOnly,
                                       const std::function<bool(const MapPrimitive *)> &keep) const;
    void exchangeOrder(MapPrimitive *primitive, MapPrimitive *neighbour);
    void selectStep(int step);
    void restoreHistoryState(const QByteArray &state, const char *what);
    void finishLayout();
    // The former document goes with its history and autosave file, and the
    // settings the project file holds (flags, output frame size, background
    // image, volume, opacity) take a new document's values.
    void startNewDocument();
    void resetDocumentSettings();
    void setCaptionIfChanged(const QString &text);
    void updateProjectFolderParameter(const QString &fileName, bool updateFolder);

    void writeFileHeader(QDataStream &stream, int recordCount) const;
    bool readPrimitives(QDataStream &stream, quint32 version, int count);
    // A record as the load report names it ("a slice named "Slice 2"").
    static QString describedRecord(const MapPrimitive *primitive);
    // Group references of the records read that lead nowhere are dropped
    // (and noted in the load report); every primitive stays, in the group
    // that names it or lists it, else outside any group.
    void repairGroupReferences();
    // Slices that show a picture which cannot be read are noted in the load report.
    void tellUnreadablePictures() const;
    bool readProperties(QDataStream &stream);
    void tellTableDamage(const QDataStream &stream, const QHash<QString, QByteArray> &table);
    static void writeTable(QDataStream &stream, const QHash<QString, QByteArray> &table);
    QByteArray propertiesBlock() const;
    void takePropertiesBlock(const QByteArray &block);
    static QString volumeOrOpacity(const QString &key);
    void takeVolumeOrOpacity(const QString &key, const QVariant &value);
    void tellVolumeAndOpacityNames(const QStringList &keys) const;
    void tellTargetSize(const QString &sentence, const char *from) const;
    // Tells each wanted name that is missing from present but one bit away
    // from a name there (where says in which part it was looked for).
    void tellDamagedNames(const QStringList &present, const QStringList &wanted, const QString &where) const;
    static QString damagedNameNote(const QString &key, const QString &name);
    bool bodyIsWhole(const QByteArray &bytes, qint64 bodyStart, quint32 version);

    // A project file read whole, its body proved readable.
    struct FileImage
    {
        QByteArray bytes;
        qint64 bodyStart = 0;
        quint32 version = 0;
    };
    // False, with the reason told to the user in *problem, when the file
    // cannot be read or holds no whole project of a version this editor knows.
    bool readFileImage(const QString &path, FileImage *image, QString *problem);
    // The image becomes the open document under the name path, announced as
    // a load announces it, with an empty history. Returns whether the output
    // frame size was held on the way in.
    bool openImage(const FileImage &image, const QString &path, bool updateFolder);

    // The file's image becomes the open document, which matches its file,
    // with its first undo point; no autosave file is chosen yet.
    void openFileImage(const FileImage &image, const QString &path, bool updateFolder);

    // The autosave file that an editor which did not end cleanly left beside
    // a project file, read whole, and the lock that keeps it this editor's
    // while the user is asked about it.
    struct Backup
    {
        QString path;
        FileImage image;
        QDateTime written;
        std::unique_ptr<QLockFile> lock;
    };
    enum class BackupAnswer { Load, KeepFile, Ending };
    std::unique_ptr<Backup> findBackup(const QString &path);
    // Whether the backup holds what the open document, just loaded from its
    // file, would write to its autosave file: then it holds no work of its own.
    bool backupMatchesDocument(const Backup &backup);
    // Asks whether to open the backup's work. The problem is why the project
    // file itself cannot be opened, empty when it can.
    BackupAnswer checkBackupFile(const QString &path, const Backup &backup, const QString &problem);
    // The backup's work becomes the open document under the name path, as
    // unsaved work; fileOpen tells whether the project file was opened first.
    void openBackupImage(const Backup &backup, const QString &path, bool updateFolder, bool fileOpen);
    // The open document's autosave file goes, and none is chosen until the
    // load knows which file the next one is.
    void dropAutosaveFile();
    // The backup stays as the autosave file of the document, with its lock.
    void adoptBackup(std::unique_ptr<Backup> backup);

    bool writeAutosave(const QByteArray &state);
    // The autosave file holds the state while the document is unsaved, and
    // is removed (its name and lock kept) while it matches its file.
    void keepAutosave(const QByteArray &state);
    // Commits a save file only when every byte reached it; otherwise the
    // previous file stays and false is returned.
    static bool commitSaveFile(QSaveFile &file);
    void holdAutosaveLock();
    // Temporary files that killed saves of the project file at path, or of
    // its autosave file, left beside them.
    void removeSaveLeftovers(const QString &path) const;
    void settleChange();
    void setSaved(bool on);
    // The named blocks as a save writes them now (PTYS rebuilt).
    QHash<QString, QByteArray> currentBlocks() const;
    // The settings the file holds beside the primitives and the named
    // blocks: the flags, the output frame size and the background image.
    QByteArray currentSettings() const;
    // What the next check compares with: the blocks and settings now.
    void takeKnownSettings();
    // What the file holds from now on: the document's state and blocks.
    void recordFileState();
    bool matchesFile(const QByteArray &state) const;
    static bool sameDocument(const QByteArray &a, const QByteArray &b);
    static bool sameUndoState(const QByteArray &a, const QByteArray &b);
    int maxTargetSide() const;
    void applyTargetSize(QSize size, const char *from);

    WorkContext *m_context;
    bool m_trial = false;
    // The editor ends without asking (preserveUnsavedWork was called).
    bool m_ending = false;
    std::unique_ptr<QLockFile> m_autosaveLock;
    // The autosave file whose failed write the log told last: told once.
    QString m_autosaveFailureTold;
    // The frame sizes boundedTargetSize has held in this document. A load
    // that holds one knows from it that the document no longer matches its
    // file. Counted in a const function: it is a tally, no document state.
    mutable int m_targetSizeHolds = 0;
    // The size of the last file image: the next one is made in a block of
    // about that size instead of growing through copies of itself.
    int m_lastFileBytes = 0;
    QTimer m_changeTimer;
    // The undo state and named blocks of the file (or new document) the
    // document is compared with; no state when it has no such file.
    QByteArray m_fileState;
    QHash<QString, QByteArray> m_fileBlocks;
    // The named blocks and settings as the last check found them.
    QHash<QString, QByteArray> m_knownBlocks;
    QByteArray m_knownSettings;
    // The document is the one of m_fileBlocks (its file, or a new one), not
    // a backup's work opened over it.
    bool m_blocksOfFile = false;
    bool m_openingFile = false;
};
