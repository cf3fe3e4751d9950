#include "project.h"

#include "history.h"
#include "primitives/area.h"
#include "primitives/mapprimitive.h"
#include "processors/parameter.h"
#include "sources/sourcesfactory.h"
#include "utils/loadreport.h"
#include "utils/workcontext.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalBlocker>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

const QString Project::FileMagic = QStringLiteral("KORB2");
const QSize Project::DefaultTargetSize = QSize(1024, 768);

namespace {

constexpr int OrderStep = 10;

QString documentsFolder()
{
    const QStringList locations = QStandardPaths::standardLocations(QStandardPaths::DocumentsLocation);
    return locations.isEmpty() ? QDir::homePath() : locations.first();
}

// The primitives a walk has met: one block of slots (open addressing)
// instead of a node allocated per entry, since every save walks them all.
// Sized for at most `most` different primitives, it stays at most half full.
class SeenPrimitives
{
public:
    explicit SeenPrimitives(int most)
    {
        size_t size = 16;
        while (size < size_t(most) * 2)
            size *= 2;
        m_slots.assign(size, nullptr);
    }

    // False when the primitive was met before.
    bool insert(const MapPrimitive *primitive)
    {
        const size_t mask = m_slots.size() - 1;
        size_t at = size_t((quintptr(primitive) >> 4) * 0x9E3779B97F4A7C15ull) & mask;
        while (m_slots[at]) {
            if (m_slots[at] == primitive)
                return false;
            at = (at + 1) & mask;
        }
        m_slots[at] = primitive;
        return true;
    }

private:
    std::vector<const MapPrimitive *> m_slots;
};

} // namespace

Project::Project(WorkContext *context, const QString &instanceName)
    : instanceName(instanceName)
    , m_context(context)
{
    history = new HistoryStack(this);
    connect(history, &HistoryStack::addStateDemand, this, &Project::addHistoryStateDemand, Qt::QueuedConnection);
    connect(history, &HistoryStack::changeNoted, this, &Project::markChanged);

    m_changeTimer.setSingleShot(true);
    m_changeTimer.setInterval(ChangeSettleMs);
    connect(&m_changeTimer, &QTimer::timeout, this, &Project::settleChange);

    const QString folder = context ? context->parameters.value(QStringLiteral("projectfolder")) : QString();
    if (!folder.isEmpty() && QFileInfo(folder).isDir()) {
        projectFolder = folder;
    } else {
        projectFolder = documentsFolder();
        if (context)
            context->parameters.insert(QStringLiteral("projectfolder"), projectFolder);
    }
}

Project::Project(WorkContext *context, Trial)
    : m_context(context)
    , m_trial(true)
{
    autosaveEnabled = false;
}

Project::~Project()
{
    clear();
    delete history;
    history = nullptr;
    if (!autosaveFile.isEmpty())
        QFile::remove(autosaveFile);
}

int Project::nextId()
{
    const qint32 id = idCounter;
    // Unsigned step: a counter read from a file may sit at the top of the range.
    idCounter = qint32(quint32(idCounter) + 1u);
    return id;
}

// --- primitives ---

Area *Project::createArea()
{
    return new Area(m_context, 4);
}

Area *Project::createTriangleArea()
{
    return new Area(m_context, 3);
}

void Project::addPrimitive(MapPrimitive *primitive)
{
    primitive->order = maxOrder() + OrderStep;
    MapPrimitive *previous = primitives.value(primitive->id());
    primitives.insert(primitive->id(), primitive);
    if (previous && previous != primitive)
        delete previous;
    largeProject = primitives.size() > LargeProjectCount;
    currentPrimitive = primitive;
    updateOrder();
    primitive->invalidate();
    addHistoryState();
    emit areasChanged();
    emit currentPrimitiveChanged();
}

void Project::addPrimitives(const QList<MapPrimitive *> &list)
{
    const int base = maxOrder();
    int k = 0;
    for (MapPrimitive *primitive : list) {
        ++k;
        if (primitive->groupId() == -1)
            primitive->order = base + OrderStep * k;
        MapPrimitive *previous = primitives.value(primitive->id());
        primitives.insert(primitive->id(), primitive);
        if (previous && previous != primitive)
            delete previous;
    }
    if (primitives.size() > LargeProjectCount)
        largeProject = true;
    updateOrder();
    currentPrimitive = drawOrder.isEmpty() ? nullptr : drawOrder.last();
    addHistoryState();
    emit currentPrimitiveChanged();
    emit areasChanged();
}

void Project::removePrimitive(int id)
{
    MapPrimitive *primitive = primitives.value(id);
    if (!primitive)
        return;

    for (int childId : primitive->childIds()) {
        if (childId == id)
            continue;
        if (MapPrimitive *child = primitives.take(childId)) {
            if (currentPrimitive == child)
                currentPrimitive = nullptr;
            delete child;
        }
    }

    const QList<MapPrimitive *> before = drawOrder.values();
    const int index = before.indexOf(primitive);

    primitives.remove(id);
    if (currentPrimitive == primitive)
        currentPrimitive = nullptr;
    delete primitive;

    if (primitives.isEmpty()) {
        Area *slice = createArea();
        primitives.insert(slice->id(), slice);
    }
    largeProject = primitives.size() > LargeProjectCount;
    updateOrder();

    const QList<MapPrimitive *> after = drawOrder.values();
    if (index >= 0 && index < after.size())
        currentPrimitive = after.at(index);
    else
        currentPrimitive = after.isEmpty() ? nullptr : after.first();

    addHistoryState();
    emit currentPrimitiveChanged();
    emit areasChanged();
}

void Project::moveUp(int id)
{
    MapPrimitive *primitive = primitives.value(id);
    if (!primitive)
        return;
    if (primitive->groupId() != -1) {
        emit areasChanged();
        return;
    }
    const QList<MapPrimitive *> list = orderedPrimitives(false);
    const int i = list.indexOf(primitive);
    if (i < 0 || i == list.size() - 1)
        return;
    exchangeOrder(primitive, list.at(i + 1));
}

void Project::moveDown(int id)
{
    MapPrimitive *primitive = primitives.value(id);
    if (!primitive || primitive->groupId() != -1)
        return;
    const QList<MapPrimitive *> list = orderedPrimitives(false);
    const int i = list.indexOf(primitive);
    if (i <= 0)
        return;
    exchangeOrder(primitive, list.at(i - 1));
}

void Project::exchangeOrder(MapPrimitive *primitive, MapPrimitive *neighbour)
{
    std::swap(primitive->order, neighbour->order);
    updateOrder();
    primitive->invalidate();
    neighbour->invalidate();
    addHistoryState();
    emit areasChanged();
}

int Project::maxOrder() const
{
    int result = 0;
    bool any = false;
    for (MapPrimitive *primitive : primitives) {
        if (primitive->groupId() != -1)
            continue;
        result = any ? std::max(result, primitive->order) : primitive->order;
        any = true;
    }
    return result;
}

void Project::updateOrder()
{
    if (m_context)
        m_context->rebuildMark = true;

    // Ascending ids make ties reproducible: among equal order values the
    // primitive with the higher id, inserted later, comes first.
    QList<int> ids = primitives.keys();
    std::sort(ids.begin(), ids.end());
    drawOrder.clear();
    for (int id : ids) {
        MapPrimitive *primitive = primitives.value(id);
        if (primitive->groupId() == -1)
            drawOrder.insert(primitive->order, primitive);
    }

    int sliceNumber = 0;
    int order = 0;
    const QList<MapPrimitive *> ordered = drawOrder.values();
    for (MapPrimitive *primitive : ordered) {
        if (primitive->category != MapPrimitive::CategorySlice)
            continue;
        if (Area *slice = qobject_cast<Area *>(primitive)) {
            slice->sliceIndex = sliceNumber;
            slice->targetSize = targetSize;
        }
        primitive->setCornerRanges(targetSize.width(), targetSize.height());
        primitive->invalidate();
        primitive->order = order;
        order += OrderStep;
        ++sliceNumber;
        if (primitive->objectType == MapPrimitive::ObjectArea)
            primitive->name = QStringLiteral("Slice ") + QString::number(sliceNumber);
    }
}

QList<MapPrimitive *> Project::orderedPrimitives(bool topLevelOnly) const
{
    QList<MapPrimitive *> result;
    // Members are walked through their groups; a group listed again inside
    // itself (damaged file) is not followed twice. The walk meets only the
    // draw order's entries and members found in the table.
    SeenPrimitives seen(drawOrder.size() + primitives.size());
    result.reserve(primitives.size());
    std::function<void(MapPrimitive *)> visit = [&](MapPrimitive *primitive) {
        if (!seen.insert(primitive))
            return;
        result.append(primitive);
        if (topLevelOnly)
            return;
        for (int childId : primitive->childIds()) {
            if (MapPrimitive *child = primitives.value(childId))
                visit(child);
        }
    };
    for (MapPrimitive *primitive : drawOrder)
        visit(primitive);
    return result;
}

QList<MapPrimitive *> Project::orderedWhere(bool topLevelOnly, const std::function<bool(const MapPrimitive *)> &keep) const
{
    QList<MapPrimitive *> result;
    for (MapPrimitive *primitive : orderedPrimitives(topLevelOnly)) {
        if (keep(primitive))
            result.append(primitive);
    }
    return result;
}

QList<MapPrimitive *> Project::primitivesByCategory(int category) const
{
    return orderedWhere(false, [category](const MapPrimitive *p) { return p->category == category; });
}

QList<MapPrimitive *> Project::primitivesByType(int objectType) const
{
    return orderedWhere(false, [objectType](const MapPrimitive *p) { return p->objectType == objectType; });
}

QList<MapPrimitive *> Project::slices(bool topLevelOnly) const
{
    return orderedWhere(topLevelOnly, [](const MapPrimitive *p) { return p->category == MapPrimitive::CategorySlice; });
}

MapPrimitive *Project::primitiveByName(const QString &name) const
{
    for (MapPrimitive *primitive : primitives) {
        if (primitive->name == name)
            return primitive;
    }
    return nullptr;
}

void Project::invalidateAll()
{
    for (MapPrimitive *primitive : primitives)
        primitive->invalidate();
}

void Project::selectNext()
{
    selectStep(1);
}

void Project::selectPrevious()
{
    selectStep(-1);
}

void Project::selectStep(int step)
{
    if (!currentPrimitive)
        return;
    const QList<MapPrimitive *> list = orderedPrimitives(false);
    if (list.isEmpty())
        return;
    const int i = list.indexOf(currentPrimitive);
    if (i < 0)
        currentPrimitive = step > 0 ? list.first() : list.last();
    else
        currentPrimitive = list.at((i + step + list.size()) % list.size());
    emit currentPrimitiveChanged();
}

void Project::setGlobalOpacity(float value)
{
    globalOpacity = value;
    for (MapPrimitive *primitive : primitives) {
        if (primitive->category != MapPrimitive::CategorySlice)
            continue;
        if (Area *slice = qobject_cast<Area *>(primitive)) {
            if (slice->opacity)
                slice->opacity->notifyValueChange();
        }
    }
}

QSize Project::boundedTargetSize(QSize size, const char *from) const
{
    if (size.width() <= 0 || size.height() <= 0) {
        ++m_targetSizeHolds;
        tellTargetSize(tr("The output frame size %1 x %2 is no size; it is %3 x %4, as in a new project.")
                           .arg(size.width())
                           .arg(size.height())
                           .arg(DefaultTargetSize.width())
                           .arg(DefaultTargetSize.height()),
                       from);
        return DefaultTargetSize;
    }
    const int side = maxTargetSide();
    if (size.width() <= side && size.height() <= side && qint64(size.width()) * size.height() <= MaxTargetArea)
        return size;
    // One scale for both sides keeps the frame's shape: the smallest of
    // those that bring each side and the area within their bounds.
    const double width = size.width();
    const double height = size.height();
    const double scale = std::min({side / width, side / height, std::sqrt(double(MaxTargetArea) / (width * height))});
    const auto rounded = [side](double length) { return std::clamp(int(std::lround(length)), 1, side); };
    QSize bounded(rounded(width * scale), rounded(height * scale));
    if (qint64(bounded.width()) * bounded.height() > MaxTargetArea) {
        // Rounding up took the area past its bound: the whole pixels below
        // stay within it (the slack keeps a side that comes out whole from
        // losing a pixel to the floating point, which the loop takes back).
        const auto below = [side](double length) { return std::clamp(int(std::floor(length + 1e-6)), 1, side); };
        bounded = QSize(below(width * scale), below(height * scale));
        while (qint64(bounded.width()) * bounded.height() > MaxTargetArea) {
            if (bounded.width() > bounded.height())
                bounded.rwidth() -= 1;
            else
                bounded.rheight() -= 1;
        }
    }
    ++m_targetSizeHolds;
    tellTargetSize(tr("The output frame size %1 x %2 is larger than the renders can hold (%3 pixels a side, 64 "
                      "megapixels in all); it is scaled down to %4 x %5, keeping its shape.")
                       .arg(size.width())
                       .arg(size.height())
                       .arg(side)
                       .arg(bounded.width())
                       .arg(bounded.height()),
                   from);
    return bounded;
}

// The log names where the size came from as well; a trial read before the
// load tells nothing of its own.
void Project::tellTargetSize(const QString &sentence, const char *from) const
{
    if (m_trial)
        return;
    LoadReport::note(sentence);
    const int verb = sentence.indexOf(QLatin1String(" is "));
    qWarning().noquote() << QStringLiteral("Project: the%1 from %2%3")
                                .arg(sentence.mid(3, verb - 3), QLatin1String(from), sentence.mid(verb));
}

void Project::applyRenderLimit(int maxTextureSize)
{
    if (!m_context || maxTextureSize <= 0)
        return;
    m_context->maxTextureSize = maxTextureSize;
    const int side = maxTargetSide();
    if (targetSize.width() <= side && targetSize.height() <= side)
        return;
    applyTargetSize(targetSize, "the open project");
    // The file holds the larger size: as after a load that held it, no state
    // of the document matches the file until it is saved.
    if (!primitives.isEmpty() && !m_trial) {
        m_fileState.clear();
        setSaved(false);
    }
}

int Project::maxTargetSide() const
{
    if (m_context && m_context->maxTextureSize > 0)
        return std::min(MaxTargetSide, m_context->maxTextureSize);
    return MaxTargetSide;
}

void Project::setTargetSize(QSize size)
{
    applyTargetSize(size, "the output settings");
}

void Project::applyTargetSize(QSize size, const char *from)
{
    targetSize = boundedTargetSize(size, from);
    updateOrder();
    emit targetSizeChanged();
}

void Project::clear()
{
    // Groups find their members through the table while they go, so the
    // table is emptied first.
    const QHash<int, MapPrimitive *> all = primitives;
    primitives.clear();
    drawOrder.clear();
    currentPrimitive = nullptr;
    largeProject = false;
    qDeleteAll(all);
}

void Project::newProject()
{
    startNewDocument();
    addPrimitive(createArea());
    if (!instanceName.isEmpty()) {
        setCaptionIfChanged(QStringLiteral("instance_%1").arg(instanceName));
        emit newProjectLoaded();
    } else {
        startUntitled();
    }
    emit targetSizeChanged();
    emit areasChanged();
}

void Project::startNewDocument()
{
    clear();
    // Nothing of the former file stays: the media it held that nothing showed go too.
    if (m_context && m_context->sources && !m_trial)
        m_context->sources->replaceFileSources({});
    // As after a load: no undo step leads back into the former document,
    // whose primitives a save would then write under the new name.
    history->clear();
    m_changeTimer.stop();
    // The former document's autosave file goes now: the first snapshot of
    // the new one must not land in it. An agent's project keeps its one name.
    if (instanceName.isEmpty())
        dropAutosaveFile();
    resetDocumentSettings();
}

void Project::resetDocumentSettings()
{
    const bool wasOnTop = alwaysOnTop;
    const bool wasMute = mute;
    const float wasVolume = globalVolume;
    setFlags(DefaultFlags);
    backgroundImage.clear();
    targetSize = DefaultTargetSize;
    globalVolume = 1.0f;
    setGlobalOpacity(1.0f);
    if (alwaysOnTop != wasOnTop)
        emit alwaysTopChanged();
    if (mute != wasMute || globalVolume != wasVolume)
        emit volumeChanged();
}

void Project::startUntitled()
{
    untitled = true;
    loadedFileName = projectFolder + QLatin1Char('/');
    properties.clear();
    setCaptionIfChanged(QStringLiteral("new"));
    removeAutosaveFile();
    // The windows let go of the former document before the first snapshot
    // asks them for their blocks: the pixel mapping would otherwise store
    // the former document's LED devices in this one.
    emit newProjectLoaded();
    // A document just made holds nothing to lose: only a change asks to save.
    recordFileState();
    addHistoryState();
}

// --- undo ---

QByteArray Project::snapshot()
{
    QByteArray state;
    QDataStream stream(&state, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_5_3);
    save(stream, true);
    return state;
}

void Project::addHistoryState()
{
    if (historySuspended || restoring || primitives.isEmpty() || m_trial)
        return;
    // A gesture holds the history (a drag, a press a tool took, a run of
    // arrow keys): the history would drop this snapshot, and an edit that
    // ended inside the gesture (a mask closed by the second press of a
    // double click) would keep no undo point. It is taken once the gesture
    // is over, as a change noted meanwhile is.
    if (history->isHeld()) {
        m_changeTimer.start();
        return;
    }
    // This snapshot holds every change made so far.
    m_changeTimer.stop();
    // The named blocks are no part of the state, but of the autosave file.
    takeKnownSettings();
    const QByteArray state = snapshot();
    // A notice of a change that changed nothing (a value set to what it
    // was, a window following an undo) must not cost the redo steps.
    if (history->hasPending() || !sameUndoState(state, history->currentState()))
        history->addState(state);
    setSaved(matchesFile(state));
    keepAutosave(state);
    if (m_context && m_context->sources)
        m_context->sources->clearOldGhosts();
}

void Project::markChanged()
{
    if (restoring || primitives.isEmpty() || m_trial)
        return;
    setSaved(false);
    // Not restarted by later changes: a steady stream of them still reaches
    // the autosave once per interval.
    if (!m_changeTimer.isActive())
        m_changeTimer.start();
}

void Project::checkSettings()
{
    if (restoring || primitives.isEmpty() || m_trial)
        return;
    const QHash<QString, QByteArray> blocks = m_knownBlocks;
    const QByteArray settings = m_knownSettings;
    takeKnownSettings();
    if (m_knownBlocks != blocks || m_knownSettings != settings)
        markChanged();
}

void Project::takeKnownSettings()
{
    emit projectStartSave();
    m_knownBlocks = currentBlocks();
    m_knownSettings = currentSettings();
}

QByteArray Project::currentSettings() const
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_3);
    out << flags() << targetSize << backgroundImage;
    return bytes;
}

void Project::blockTakenIn(const QString &key)
{
    if (m_trial)
        return;
    const auto stored = properties.constFind(key);
    const auto take = [&](QHash<QString, QByteArray> &table) {
        if (stored != properties.cend())
            table.insert(key, *stored);
        else
            table.remove(key);
    };
    take(m_knownBlocks);
    if (m_blocksOfFile)
        take(m_fileBlocks);
}

void Project::setSaved(bool on)
{
    if (saved == on)
        return;
    saved = on;
    emit savedChanged(on);
}

void Project::recordFileState()
{
    takeKnownSettings();
    m_fileBlocks = m_knownBlocks;
    m_blocksOfFile = true;
    m_fileState = snapshot();
    setSaved(true);
}

// The id counter in a state's header only ever grows (an undo keeps it): it
// tells nothing about whether two states hold the same document.
bool Project::sameDocument(const QByteArray &a, const QByteArray &b)
{
    constexpr int CounterAt = 4 + 4;
    constexpr int CounterBytes = 4;
    constexpr int Rest = CounterAt + CounterBytes;
    if (a.size() != b.size() || a.size() < Rest)
        return false;
    return std::memcmp(a.constData(), b.constData(), CounterAt) == 0
           && std::memcmp(a.constData() + Rest, b.constData() + Rest, size_t(a.size() - Rest)) == 0;
}

// An undo keeps the flags as well: states that differ in nothing else
// restore the same document, and the flags switched since the state an undo
// went back to make no step of their own.
bool Project::sameUndoState(const QByteArray &a, const QByteArray &b)
{
    constexpr int FlagsAt = 4 + 16;
    constexpr int FlagsBytes = 4;
    if (a.size() != b.size() || a.size() < FlagsAt + FlagsBytes)
        return false;
    QByteArray left = a;
    std::memcpy(left.data() + FlagsAt, b.constData() + FlagsAt, FlagsBytes);
    return sameDocument(left, b);
}

bool Project::matchesFile(const QByteArray &state) const
{
    return sameDocument(state, m_fileState) && currentBlocks() == m_fileBlocks;
}

void Project::settleChange()
{
    // An edit of many steps is under way (a command, a drag, a held key,
    // which hold the history meanwhile): its end takes the undo point, or
    // this one follows once it is over.
    if (historySuspended || restoring || (history && history->isHeld())) {
        m_changeTimer.start();
        return;
    }
    addHistoryState();
}

void Project::addHistoryStateDemand()
{
    addHistoryState();
}

void Project::undo()
{
    if (!currentPrimitive)
        return;
    // A change not yet taken into the history is its newest step, and so
    // is the last edit of a burst the history has not entered yet.
    if (m_changeTimer.isActive())
        addHistoryState();
    history->commitPending();
    qDebug() << "Undo ...";
    restoreHistoryState(history->undo(), "undo");
}

void Project::redo()
{
    if (!currentPrimitive)
        return;
    // A change not yet taken into the history is its newest step, and so
    // is the last edit of a burst the history has not entered yet.
    if (m_changeTimer.isActive())
        addHistoryState();
    history->commitPending();
    qDebug() << "Redo ...";
    restoreHistoryState(history->redo(), "redo");
}

void Project::restoreHistoryState(const QByteArray &state, const char *what)
{
    if (state.isEmpty())
        return;
    const QString currentName = currentPrimitive->name;
    emit historyRestoring();

    restoring = true;
    QDataStream stream(state);
    stream.setVersion(QDataStream::Qt_5_3);
    if (!restore(stream, FileVersion, true))
        qWarning() << "Project::" << what << "- the stored state is damaged; the document holds what could be read";

    {
        const QSignalBlocker blocker(this);
        currentPrimitive = primitiveByName(currentName);
        if (!currentPrimitive && !drawOrder.isEmpty())
            currentPrimitive = drawOrder.first();
        emit currentPrimitiveChanged();
    }
    emit historyRestored();
    emit areasChanged();

    for (MapPrimitive *primitive : primitives)
        primitive->afterRestore();
    restoring = false;
    // The owners of the named blocks store them for the document restored
    // (the pixel mapping holds the bindings of a sensor brought back), and
    // the next check of the blocks compares with these.
    takeKnownSettings();
    // An undo back to what the file holds leaves nothing to save.
    const QByteArray now = snapshot();
    setSaved(matchesFile(now));
    // The autosave file holds the document as it is now: work restored
    // after a crash must not bring back an edit that was undone.
    keepAutosave(now);
}

// --- small slots ---

void Project::setInputMode(bool on)
{
    if (inputMode == on)
        return;
    inputMode = on;
    emit inputModeChanged(on);
}

void Project::setCaption(const QString &text)
{
    setCaptionIfChanged(text);
}

void Project::setCaptionIfChanged(const QString &text)
{
    if (caption == text)
        return;
    caption = text;
    emit captionChanged(caption);
}

void Project::setLoadedFileName(const QString &name)
{
    if (loadedFileName == name)
        return;
    loadedFileName = name;
    emit loadedFileNameChanged(name);
}

// --- flags ---

namespace {

struct FlagField
{
    quint32 bit;
    bool Project::*field;
};

const FlagField flagFields[] = {
    {Project::FlagAllowOutside, &Project::allowOutside}, {Project::FlagAlwaysOnTop, &Project::alwaysOnTop},
    {Project::FlagSoloEdit, &Project::soloEdit},         {Project::FlagPart2Rules, &Project::part2Rules},
    {Project::FlagPart3Rules, &Project::part3Rules},     {Project::FlagPart4Rules, &Project::part4Rules},
    {Project::FlagMute, &Project::mute},                 {Project::FlagShowMouse, &Project::showMouse},
    {Project::FlagShowVertices, &Project::showVertices}, {Project::FlagShowGrid, &Project::showGrid},
    {Project::FlagShowLabels, &Project::showLabels},     {Project::FlagEdgeRefine, &Project::edgeRefine},
    {Project::FlagShowContent, &Project::showContent},   {Project::FlagShowInfo, &Project::showInfo},
};

} // namespace

quint32 Project::flags() const
{
    quint32 word = 0;
    for (const FlagField &f : flagFields) {
        if (this->*f.field)
            word |= f.bit;
    }
    return word;
}

void Project::setFlags(quint32 word)
{
    for (const FlagField &f : flagFields)
        this->*f.field = (word & f.bit) != 0;
}
