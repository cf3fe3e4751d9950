#include "sources/areasourcesgroup.h"

#include "primitives/area.h"
#include "project.h"
#include "sources/sourcesfactory.h"
#include "utils/loadedvalues.h"
#include "utils/loadreport.h"
#include "utils/storeblock.h"
#include "utils/workcontext.h"

#include <QDebug>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const QString NamePrefix = QStringLiteral("Sources list ");
constexpr int IdBytes = 4;

} // namespace

QHash<const AreaSourcesGroup *, bool> AreaSourcesGroup::s_soloStates;
bool AreaSourcesGroup::s_anySolo = false;

AreaSourcesGroup::AreaSourcesGroup(WorkContext *context, const QString &key)
    : AreaSource(context, key, QString())
    , m_random(QRandomGenerator::global()->generate())
{
    keepAsGhost = false;
    // An emptied playlist is released by its slices while it is still inside
    // its own removal code, which must not find itself deleted on return.
    deleteLaterOnRelease = true;
    m_name = numberedName(context);
    s_soloStates.insert(this, false);
}

AreaSourcesGroup::~AreaSourcesGroup()
{
    m_destroying = true;
    dropItems();
}

void AreaSourcesGroup::retire()
{
    dropItems();
}

// Each item is released, not stopped: one that another playlist shows plays on.
void AreaSourcesGroup::dropItems()
{
    s_soloStates.remove(this);
    updateAnySolo();
    const QList<AreaSource *> items = m_items;
    m_items.clear();
    m_currentIndex = -1;
    for (AreaSource *item : items) {
        if (item->playlist() == this) {
            item->setPlaylist(nullptr);
            disconnect(item, nullptr, this, nullptr);
        }
        item->release();
    }
}

QString AreaSourcesGroup::numberedName(WorkContext *context)
{
    int number = 1;
    if (context->sources) {
        for (AreaSource *playlist : context->sources->playlists()) {
            const QString name = playlist->displayName();
            if (!name.startsWith(NamePrefix))
                continue;
            bool ok = false;
            const int value = name.mid(NamePrefix.size()).toInt(&ok);
            if (ok && value >= number && value < std::numeric_limits<int>::max())
                number = value + 1;
        }
    }
    return NamePrefix + QString::number(number);
}

QString AreaSourcesGroup::nameWithNumber(const QString &name, int number)
{
    if (number < 1 || !name.startsWith(NamePrefix))
        return name;
    const QStringRef rest = name.midRef(NamePrefix.size());
    const bool numbered = !rest.isEmpty() && std::all_of(rest.begin(), rest.end(), [](QChar c) {
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
    return numbered ? NamePrefix + QString::number(number) : name;
}

void AreaSourcesGroup::updateAnySolo()
{
    s_anySolo = false;
    for (bool solo : qAsConst(s_soloStates))
        s_anySolo = s_anySolo || solo;
}

// --- AreaSource ---

bool AreaSourcesGroup::isReady()
{
    if (m_items.isEmpty())
        return false;
    for (AreaSource *item : qAsConst(m_items)) {
        if (!item->isReady())
            return false;
    }
    return true;
}

void AreaSourcesGroup::invalidate(bool invalid)
{
    AreaSource::invalidate(invalid);
    if (AreaSource *item = currentItem())
        item->invalidate(invalid);
}

bool AreaSourcesGroup::isValid()
{
    AreaSource *item = currentItem();
    if (!item || !AreaSource::isValid())
        return AreaSource::isValid();
    return item->isValid();
}

GLuint AreaSourcesGroup::currentTexture()
{
    AreaSource *item = currentItem();
    if (!item)
        return 0;
    // The slice reads the picture's size and target from its own source
    // right after the texture.
    m_frameSize = item->frameSize();
    m_textureTarget = item->textureTarget();
    return item->currentTexture();
}

bool AreaSourcesGroup::isTextureFlipped()
{
    AreaSource *item = currentItem();
    return item && item->isTextureFlipped();
}

bool AreaSourcesGroup::secondTextureFlag()
{
    AreaSource *item = currentItem();
    return item && item->secondTextureFlag();
}

quint32 AreaSourcesGroup::agentId()
{
    AreaSource *item = currentItem();
    return item ? item->agentId() : 0;
}

void AreaSourcesGroup::initGL(QOpenGLContext *context)
{
    for (AreaSource *item : m_items) {
        if (!item->isReady())
            item->initGL(context);
    }
}

QList<Parameter *> AreaSourcesGroup::parameters()
{
    AreaSource *item = currentItem();
    return item ? item->parameters() : QList<Parameter *>();
}

QString AreaSourcesGroup::displayName()
{
    if (m_name.isEmpty()) {
        if (AreaSource *item = currentItem())
            return item->displayName();
    }
    return m_name;
}

QString AreaSourcesGroup::summary()
{
    const int count = m_items.size();
    if (count == 0)
        return displayName() + QStringLiteral(" (empty)");
    return QStringLiteral("%1 (%2 %3)")
        .arg(m_items.first()->displayName())
        .arg(count)
        .arg(count == 1 ? QStringLiteral("item") : QStringLiteral("items"));
}

void AreaSourcesGroup::start()
{
    if (AreaSource *item = currentItem())
        item->start();
}

void AreaSourcesGroup::stop()
{
    for (AreaSource *item : m_items)
        item->stop();
}

bool AreaSourcesGroup::isPlaying()
{
    AreaSource *item = currentItem();
    return item && item->isPlaying();
}

AreaSource *AreaSourcesGroup::currentItem()
{
    return m_currentIndex >= 0 && m_currentIndex < m_items.size() ? m_items.at(m_currentIndex) : nullptr;
}

// --- the current item ---

void AreaSourcesGroup::setCurrent(int index, bool start)
{
    const int count = m_items.size();
    index = qMin(index, count - 1);
    if (index < -1)
        return;
    if (index == m_currentIndex) {
        // Shown by choice now, also where it was shown in place of another.
        rememberShownItem();
        return;
    }
    const int old = m_currentIndex;
    m_currentIndex = index;
    rememberShownItem();
    AreaSource *item = index >= 0 ? m_items.at(index) : nullptr;
    AreaSource *oldItem = old >= 0 && old < count ? m_items.at(old) : nullptr;
    if (item) {
        connect(item, &AreaSource::stopped, this, &AreaSourcesGroup::stoppedSource,
                Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
        if (start)
            item->start();
        item->invalidate(true);
    }
    // One source standing in the list twice is the same player: the step
    // from one of its entries to the other keeps it connected and playing.
    if (oldItem && oldItem != item) {
        disconnect(oldItem, &AreaSource::stopped, this, &AreaSourcesGroup::stoppedSource);
        if (start || oldItem->isPlaying())
            oldItem->stop();
    }
    emit currentIndexChanged();
    emit needInvalidate();
    // An item that is not started (Next) paints nothing of itself, and the
    // one before may have stopped painting: the canvas shows the switch.
    if (WorkContext *context = workContext())
        context->updateCanvas();
    refreshCurrentSlicePanel();
}

void AreaSourcesGroup::rememberShownItem()
{
    WorkContext *context = workContext();
    if (m_destroying || m_reading || !context || !context->sources)
        return;
    if (context->project && context->project->restoring)
        return;
    noteShownItem();
}

void AreaSourcesGroup::noteShownItem()
{
    SourcesFactory *factory = workContext() ? workContext()->sources : nullptr;
    if (!factory)
        return;
    AreaSource *item = currentItem();
    factory->rememberShownItem(key(), {item ? item->key() : QString(), item ? m_currentIndex : -1});
}

// The same entry when it still holds the item (a source may stand in the
// list twice), else the item's first entry.
int AreaSourcesGroup::rememberedEntry() const
{
    const SourcesFactory *factory = workContext() ? workContext()->sources : nullptr;
    if (!factory)
        return -1;
    const SourcesFactory::ShownItem item = factory->shownItem(key());
    if (item.source.isEmpty())
        return -1;
    if (const AreaSource *at = m_items.value(item.index); at && at->key() == item.source)
        return item.index;
    for (int i = 0; i < m_items.size(); ++i) {
        if (m_items.at(i)->key() == item.source)
            return i;
    }
    return -1;
}

// The current slice's parameters hold its source's: when that source is
// this playlist, they change with the item, and the panel is built anew.
void AreaSourcesGroup::refreshCurrentSlicePanel()
{
    WorkContext *context = workContext();
    Project *project = context ? context->project : nullptr;
    auto *slice = project ? qobject_cast<Area *>(project->currentPrimitive) : nullptr;
    if (slice && slice->source() == this)
        context->toolsFocusChanged();
}

void AreaSourcesGroup::goTo(int index, bool start)
{
    if (!m_destroying)
        setCurrent(index, start);
}

void AreaSourcesGroup::next()
{
    if (m_destroying || m_items.isEmpty())
        return;
    setCurrent(m_currentIndex + 1 >= m_items.size() ? 0 : m_currentIndex + 1, false);
}

void AreaSourcesGroup::previous()
{
    if (m_destroying || m_items.isEmpty())
        return;
    setCurrent(m_currentIndex - 1 < 0 ? m_items.size() - 1 : m_currentIndex - 1, false);
}

bool AreaSourcesGroup::willAdvance()
{
    const int count = m_items.size();
    if (m_playMode == PlayRandom) {
        if (count < 2)
            return false;
        m_nextRandomIndex = int(m_random.bounded(quint32(count)));
        return m_nextRandomIndex != m_currentIndex;
    }
    return count >= 2 && m_playMode != PlayLoop;
}

void AreaSourcesGroup::stoppedSource()
{
    if (m_destroying)
        return;
    // A report that was on its way while its item stopped being current
    // is not this item's end.
    if (auto *from = qobject_cast<AreaSource *>(sender()); from && from != currentItem())
        return;
    const int count = m_items.size();
    if (count <= 1) {
        start();
        return;
    }
    switch (m_playMode) {
    case PlayForward:
        setCurrent(m_currentIndex + 1 >= count ? 0 : m_currentIndex + 1, true);
        break;
    case PlayBackward:
        setCurrent(m_currentIndex > 0 ? m_currentIndex - 1 : count - 1, true);
        break;
    case PlayLoop:
        start();
        break;
    case PlayRandom:
        if (m_nextRandomIndex != m_currentIndex)
            setCurrent(m_nextRandomIndex, true);
        else
            start();
        break;
    default:
        break;
    }
}

// --- joining and leaving ---

// A playlist never lists a playlist: one that held itself, directly or
// through another, would ask itself for its picture without end.
bool AreaSourcesGroup::admits(AreaSource *source) const
{
    if (!source)
        return false;
    if (source->type() == PLAYLIST) {
        qWarning() << "A playlist cannot hold the playlist" << source->key();
        return false;
    }
    return true;
}

void AreaSourcesGroup::join(AreaSource *source)
{
    source->setPlaylist(this);
    connect(source, &AreaSource::selfRemove, this, &AreaSourcesGroup::selfRemoveSource, Qt::UniqueConnection);
}

void AreaSourcesGroup::addSource(AreaSource *source)
{
    if (!admits(source))
        return;
    source->setPlaylist(this);
    m_items.append(source);
    source->acquire();
    if (m_currentIndex == -1 && !m_destroying)
        setCurrent(0, false);
    join(source);
    // A list edited anew: what shows now is the choice, not one that an
    // undo had to leave.
    rememberShownItem();
    emit sourcesListChanged();
}

void AreaSourcesGroup::selfRemoveSource()
{
    if (m_destroying)
        return;
    auto *source = qobject_cast<AreaSource *>(sender());
    if (source && m_items.contains(source))
        removeSource(source);
}

void AreaSourcesGroup::removeSource(AreaSource *source)
{
    // A source that is being deleted leaves with every one of its entries:
    // none may stay behind to be used afterwards.
    const bool everyEntry = source && source->isBeingDestroyed();
    for (int index = m_items.indexOf(source); index >= 0; index = m_items.indexOf(source)) {
        const int before = m_items.size();
        removeSourceAt(index);
        if (!everyEntry || m_items.size() == before)
            break;
    }
}

void AreaSourcesGroup::unlinkIfGone(AreaSource *source)
{
    if (m_items.contains(source))
        return;
    if (source->playlist() == this)
        source->setPlaylist(nullptr);
    disconnect(source, &AreaSource::selfRemove, this, &AreaSourcesGroup::selfRemoveSource);
    disconnect(source, &AreaSource::stopped, this, &AreaSourcesGroup::stoppedSource);
}

void AreaSourcesGroup::removeSourceAt(int index)
{
    if (m_destroying || index < 0 || index >= m_items.size())
        return;
    const int count = m_items.size();
    const bool closing = workContext()->closing;
    if (!closing && count >= 2 && index == m_currentIndex)
        setCurrent(index == count - 1 ? count - 2 : index + 1, isPlaying());

    AreaSource *source = m_items.takeAt(index);
    if (index < m_currentIndex)
        --m_currentIndex;
    m_currentIndex = qMin(m_currentIndex, m_items.size() - 1);
    unlinkIfGone(source);
    source->release();
    if (AreaSource *item = currentItem())
        connect(item, &AreaSource::stopped, this, &AreaSourcesGroup::stoppedSource,
                Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));

    emit needInvalidate();
    if (!m_items.isEmpty()) {
        rememberShownItem();
        emit sourcesListChanged();
        return;
    }
    m_currentIndex = -1;
    emit selfRemove();
}

// --- moving ---

void AreaSourcesGroup::takeSource(AreaSource *source)
{
    if (m_destroying || !m_items.contains(source))
        return;
    if (source == currentItem() && m_items.size() <= 1) {
        m_currentIndex = -1;
        m_items.removeAll(source);
        unlinkIfGone(source);
        emit selfRemove();
        return;
    }
    if (source == currentItem())
        next();
    AreaSource *current = currentItem();
    const int entries = m_items.removeAll(source);
    unlinkIfGone(source);
    // One reference moves with the source; those of its other entries go.
    for (int i = 1; i < entries; ++i)
        source->release();
    if (m_items.isEmpty()) {
        m_currentIndex = -1;
        emit selfRemove();
        return;
    }
    m_currentIndex = current ? m_items.indexOf(current) : -1;
    if (m_currentIndex == -1)
        setCurrent(0, false);
    rememberShownItem();
    emit sourcesListChanged();
}

void AreaSourcesGroup::moveSource(AreaSource *source, AreaSource *target, bool after)
{
    if (m_destroying || source == target || !m_items.contains(source))
        return;
    AreaSource *current = currentItem();
    const int entries = m_items.removeAll(source);
    for (int i = 1; i < entries; ++i)
        source->release();
    const int at = m_items.indexOf(target);
    m_items.insert(at < 0 ? 0 : after ? at + 1 : at, source);
    m_currentIndex = current ? m_items.indexOf(current) : -1;
    rememberShownItem();
    emit sourcesListChanged();
}

void AreaSourcesGroup::insertSource(AreaSource *source, AreaSource *target, bool after)
{
    if (m_destroying || !admits(source))
        return;
    AreaSource *current = currentItem();
    const int at = m_items.indexOf(target);
    m_items.insert(at < 0 ? 0 : after ? at + 1 : at, source);
    m_currentIndex = current ? m_items.indexOf(current) : -1;
    join(source);
    rememberShownItem();
    emit sourcesListChanged();
}

// --- sound and picture ---

bool AreaSourcesGroup::isMuted()
{
    return m_mute || (s_anySolo && !m_solo);
}

bool AreaSourcesGroup::isHidden() const
{
    return m_hidden || (s_anySolo && !m_solo);
}

void AreaSourcesGroup::emitVolumeChanged()
{
    if (Project *project = workContext()->project)
        emit project->volumeChanged();
}

void AreaSourcesGroup::applyGlobalOpacity()
{
    if (Project *project = workContext()->project)
        project->setGlobalOpacity(project->globalOpacity);
}

void AreaSourcesGroup::setMute(bool mute)
{
    m_mute = mute;
    emitVolumeChanged();
}

void AreaSourcesGroup::setHidden(bool hidden)
{
    m_hidden = hidden;
    applyGlobalOpacity();
}

void AreaSourcesGroup::setSolo(bool solo)
{
    m_solo = solo;
    s_soloStates.insert(this, solo);
    updateAnySolo();
    applyGlobalOpacity();
    emitVolumeChanged();
}

void AreaSourcesGroup::setVolume(float volume)
{
    if (volume == m_volume)
        return;
    m_volume = volume;
    emitVolumeChanged();
}

bool AreaSourcesGroup::boundedVolume(double value, float *volume)
{
    if (!std::isfinite(value))
        return false;
    *volume = float(qBound(0.0, value, double(MaxVolume)));
    return true;
}

bool AreaSourcesGroup::boundedOpacity(double value, float *opacity)
{
    if (!std::isfinite(value))
        return false;
    *opacity = float(qBound(0.0, value, 1.0));
    return true;
}

// --- the stored block ---

void AreaSourcesGroup::tellMissingItem(uint id) const
{
    qWarning().noquote() << QStringLiteral("Playlist %1 \"%2\" lists the source %3, which is not among the sources; "
                                           "the entry is left out")
                                .arg(key(), m_name)
                                .arg(id);
    const QString list = m_name.isEmpty() ? tr("A playlist") : tr("The playlist \"%1\"").arg(m_name);
    LoadReport::note(tr("%1 lists a media source (id %2) that the file does not hold; the entry was left out.")
                         .arg(list)
                         .arg(id));
}

void AreaSourcesGroup::save(QDataStream &stream)
{
    StoreBlock block(&stream);
    block << qint32(m_currentIndex) << m_name << m_mute << m_hidden << m_solo << m_volume << m_opacity
          << qint32(m_playMode) << qint32(m_startMode) << qint32(m_items.size());
    for (AreaSource *item : qAsConst(m_items))
        block << qint32(SourcesFactory::sourceId(item));
}

void AreaSourcesGroup::restore(QDataStream &stream, quint32 version)
{
    const QSignalBlocker quiet(this);
    StoreBlock block(&stream, version);
    qint32 current = -1;
    QString name;
    bool mute = false;
    bool hidden = false;
    bool solo = false;
    float volume = 1.0f;
    float opacity = 1.0f;
    qint32 playMode = PlayForward;
    qint32 startMode = StartRestart;
    qint32 count = 0;
    block >> current >> name >> mute >> hidden >> solo >> volume >> opacity >> playMode >> startMode >> count;
    if (!block.isValid() || block.status() != QDataStream::Ok || count < 0
        || qint64(count) > block.device()->bytesAvailable() / IdBytes) {
        qWarning() << "The playlist" << key() << "has an unreadable record; it stays empty";
        LoadReport::note(tr("A playlist could not be read; it stays empty."));
        return;
    }
    QList<uint> ids;
    for (qint32 i = 0; i < count; ++i) {
        qint32 id = 0;
        block >> id;
        ids << uint(id);
    }

    m_name = name;
    m_mute = mute;
    m_hidden = hidden;
    m_solo = solo;
    // Values from a file: what no setter would store is held to the range,
    // and what is no number becomes the default.
    const LoadedValues told(m_name.isEmpty() ? tr("a playlist") : tr("the playlist \"%1\"").arg(m_name));
    m_volume = float(told.held(tr("volume"), double(volume), 0.0, double(MaxVolume), 1.0));
    m_opacity = float(told.held(tr("opacity"), double(opacity), 0.0, 1.0, 1.0));
    m_playMode = playMode;
    m_startMode = startMode;

    // A playlist read again (an undo, a reload) keeps the items it still
    // lists, and the one that plays plays on: the new entries take their
    // references before the old ones let go.
    AreaSource *const playing = currentItem();
    const int shownIndex = m_currentIndex;
    const QList<AreaSource *> previous = m_items;
    m_items.clear();
    SourcesFactory *factory = workContext()->sources;
    for (uint id : qAsConst(ids)) {
        AreaSource *source = factory ? factory->findById(id) : nullptr;
        // A trial read finds no sources but its own: it tells nothing.
        if (!source && factory && !factory->isTrial())
            tellMissingItem(id);
        if (!source || source == this || !admits(source))
            continue;
        source->acquire();
        m_items.append(source);
        join(source);
    }
    m_currentIndex = -1;
    // Which item shows is no edit of the document: an undo state shows the
    // item last chosen when the list holds it, else goes on showing the one
    // that shows (the same entry, when the source stands in the list more
    // than once). A file shows the item it names.
    const bool undoState = factory && factory->isRestoringUndoState();
    if (undoState) {
        int shown = rememberedEntry();
        if (shown < 0 && playing && m_items.contains(playing))
            shown = m_items.value(shownIndex) == playing ? shownIndex : int(m_items.indexOf(playing));
        if (shown >= 0)
            current = shown;
    }
    m_reading = true;
    if (!m_destroying)
        setCurrent(current, false);
    m_reading = false;
    if (!undoState)
        noteShownItem();
    if (playing && playing != currentItem() && m_items.contains(playing))
        playing->stop();
    for (AreaSource *source : previous) {
        if (!m_items.contains(source)) {
            unlinkIfGone(source);
        } else {
            disconnect(source, &AreaSource::stopped, this, &AreaSourcesGroup::stoppedSource);
            if (source == currentItem())
                connect(source, &AreaSource::stopped, this, &AreaSourcesGroup::stoppedSource,
                        Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
        }
        source->release();
    }
}
