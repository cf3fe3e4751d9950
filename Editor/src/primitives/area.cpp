/*
 * Builds and maintains a slice: its settings and colour parameters, its processor chain with a
 * perspective corrector, its bound source and its GL mask buffers. A new slice binds the default
 * source and creates a corrector. A copy shares the other's source, copies the records, replays
 * the colour values through setters and then looks the corrector up in the chain. A read slice
 * leaves everything past initMembers to restoreRecord. Sources are held by use counts: setSource
 * acquires before it releases and falls back on the pinned default source. updateGeometry rebuilds
 * contours, edges, chain and grid while the slice is dirty, then the mask outlines, render state
 * and buffers.
 */
#include "primitives/area.h"

#include "processors/parameter.h"
#include "processors/perspectivecorrector.h"
#include "processors/selectorparameter.h"
#include "project.h"
#include "sources/areasource.h"
#include "sources/sourcesfactory.h"
#include "utils/workcontext.h"

#include <QDebug>
#include <QMutexLocker>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QSignalBlocker>

namespace {

// The default source is pinned rather than counted: no release ever brings
// it to zero, however many slices let it go.
constexpr int DefaultSourceUses = 0x0FFFFFFF;

// A triangle is drawn as a quad whose fourth corner repeats the third.
QPolygonF asQuad(QPolygonF contour)
{
    if (contour.size() == 3)
        contour.append(contour.last());
    return contour;
}

} // namespace

// --- construction and destruction ---

Area::Area(WorkContext *context, int corners)
    : MapPrimitive(context, corners)
{
    initMembers();
    initAreaOld();
    createPerspectiveCorrector();
    bindChain();
}

Area::Area(const Area &other)
    : MapPrimitive(other)
{
    initMembers();
    category = CategorySlice;
    objectType = ObjectArea;
    sliceIndex = -1;
    targetSize = other.targetSize;

    // The copy takes its own use of the other slice's source, so each slice releases one use when
    // it goes.
    setSource(other.m_source);

    outFigures = other.outFigures;
    inFigures = other.inFigures;
    outContours = other.outContours;
    inContours = other.inContours;
    renderDescriptor = other.renderDescriptor;
    maskMeshRecord = other.maskMeshRecord;
    blendRecord = other.blendRecord;

    createSettingsParameters();
    initColorsParameter();
    bindChain();

    // Through the setters, so that each differing value reaches the records.
    const QList<Parameter *> mine = colorParameters();
    const QList<Parameter *> theirs = other.colorParameters();
    // Pairs by index: both lists come from colorParameters, the same 13 members in the same order.
    for (int i = 0; i < mine.size(); ++i)
        mine[i]->setValue(theirs[i]->toDouble());

    findPerspectiveCorrector();
    hideSlice->setValue(other.hideSlice->toBool());
    // Last: a locked copy's parameters refuse every later write.
    setLocked(locked);
}

Area::Area(WorkContext *context, QDataStream &stream, quint32 version)
    : MapPrimitive(context, stream, version)
{
    initMembers();
    restoreRecord(stream, version);
}

Area::~Area()
{
    deleteMaskBuffers();
    // Only the slice's own parameters are freed here; the corrector's belong to the chain.
    qDeleteAll(ownParameters());
    if (m_source)
        m_source->release();
    // The chain, and with it the perspective corrector, goes with the base.
}

void Area::initMembers()
{
    geometryUpdated = false;
    // Unknown until the first render-state update.
    renderDescriptor.sourceWidth = -1;
    renderDescriptor.sourceHeight = -1;
    renderDescriptor.textureScaleX = -1.0;
    renderDescriptor.textureScaleY = -1.0;
    blendRecord = AreaBlendRecord();
}

void Area::initAreaOld()
{
    category = CategorySlice;
    objectType = ObjectArea;
    m_source = nullptr;
    sliceIndex = -1;
    targetSize = QSize(0, 0);
    // Bound directly: the default source sends the slice nothing.
    bindDefaultSource();
    createSettingsParameters();
    initColorsParameter();
    resetRenderState();
}

void Area::createSettingsParameters()
{
    // Toggling hide goes through applyOpacity with the current opacity, so the written opacity
    // follows the hide flag without a separate field.
    hideSlice = new Parameter(QStringLiteral("Hide slice"), Parameter::TYPE_BOOL, true, false,
                              [this](const QVariant &) { applyOpacity(float(opacity->toDouble())); });
    hideSlice->groupStart = true;
    hideSlice->groupCaption = QStringLiteral("Slice settings");

    meshQualityParameter = new SelectorParameter(
        QStringLiteral("Mesh quality"), true, meshQuality(),
        {QStringLiteral("Low"), QStringLiteral("Middle"), QStringLiteral("High")}, [this](const QVariant &v) {
            const int index = v.toInt();
            // meshQualityChanged writes the index back into this parameter. If that write reaches
            // this callback, the equal index returns at once, so it cannot loop.
            if (index == meshQuality())
                return;
            const QSignalBlocker quiet(meshQualityParameter);
            setMeshQuality(index);
            meshQualityChanged(false);
        });

    rectangleInputParameter = new Parameter(QStringLiteral("Rectangle input"), Parameter::TYPE_BOOL, true,
                                            rectangleInput, [this](const QVariant &v) {
                                                rectangleInput = v.toBool();
                                                refresh();
                                            });
}

void Area::createPerspectiveCorrector()
{
    auto *corrector = new PerspectiveCorrector();
    perspectiveCorrector = corrector;
    // A replaced entry is the chain's, so ours to free.
    delete chain.processors.take(corrector->typeId);
    chain.processors.insert(corrector->typeId, corrector);
    // A corrector added after the chain already has its primitive must be given that primitive
    // here.
    if (chain.primitive())
        corrector->setPrimitive(chain.primitive());
    chain.updateOrder();
}

void Area::findPerspectiveCorrector()
{
    perspectiveCorrector =
        qobject_cast<PerspectiveCorrector *>(chain.processorByName(PerspectiveCorrector::TypeId));
}

QList<Parameter *> Area::ownParameters() const
{
    return QList<Parameter *>{hideSlice, meshQualityParameter, rectangleInputParameter} + colorParameters();
}

void Area::deleteMaskBuffers()
{
    // Nothing is done without GL or without buffers. Otherwise the canvas context is made current
    // under the GL mutex, because buffer names belong to the context that made them.
    if (!glInUse() || (outMaskBuffer == 0 && inMaskBuffer == 0))
        return;
    QMutexLocker lock(context()->glMutex);
    context()->toCanvasGLContext();
    QOpenGLContext *gl = QOpenGLContext::currentContext();
    if (!gl)
        return;
    // Through pointers, so that each member is reset to 0 and a second call finds nothing to
    // delete.
    for (quint32 *buffer : {&outMaskBuffer, &inMaskBuffer}) {
        if (*buffer == 0)
            continue;
        const GLuint name = *buffer;
        gl->functions()->glDeleteBuffers(1, &name);
        *buffer = 0;
    }
}

// --- source ---

void Area::bindDefaultSource()
{
    SourcesFactory *factory = context()->sources;
    if (!factory) {
        qWarning() << "Area: no sources factory; slice" << id() << "shows no source";
        m_source = nullptr;
        return;
    }
    AreaSource *fallback = factory->defaultSource();
    // The default source is created once and then shared. Its count is set to the pinned value on
    // every bind, so releases by other slices never free it.
    if (!fallback)
        fallback = factory->createDefaultSource();
    fallback->setRefCount(DefaultSourceUses);
    m_source = fallback;
}

void Area::setSource(AreaSource *source)
{
    // Rebinding the same source leaves the use counts and connections untouched.
    if (source == m_source)
        return;
    // Taken first: the source let go of may be what holds the new one (a
    // playlist and its item), and would take it along.
    if (source)
        source->acquire();
    if (m_source) {
        // Disconnected before the release, so the old source's signals no longer reach this slice.
        disconnect(m_source, nullptr, this, nullptr);
        AreaSource *previous = m_source;
        m_source = nullptr;
        previous->release();
    }
    if (source) {
        m_source = source;
        connect(source, &AreaSource::selfRemove, this, &Area::removeSource);
        connect(source, &AreaSource::needInvalidate, this, &Area::invalidateSlot);
    } else {
        // The default source gets no acquire and no connections; pinning stands in for counting.
        bindDefaultSource();
    }
    invalidate();
}

void Area::addSource(AreaSource *source)
{
    // A bound playlist keeps growing. Any other bound source, the default included, is replaced.
    if (m_source && m_source->type() == AreaSource::PLAYLIST)
        m_source->addSource(source);
    else
        setSource(source);
}

bool Area::isSourceFlipped() const
{
    return m_source && m_source->isTextureFlipped();
}

void Area::removeSource()
{
    setSource(nullptr);
}

void Area::invalidateSlot()
{
    invalidate();
}

void Area::setAutoPerspective(bool on)
{
    if (perspectiveCorrector)
        perspectiveCorrector->bypass->setValue(!on);
}

// --- MapPrimitive ---

void Area::setLocked(bool value)
{
    locked = value;
    QList<Parameter *> all = ownParameters() + inputCornerParameters() + outputCornerParameters();
    if (perspectiveCorrector)
        all += perspectiveCorrector->parameters;
    for (Parameter *p : qAsConst(all))
        p->readOnly = value;
}

bool Area::isShownForCurrent() const
{
    const Project *project = context()->project;
    const MapPrimitive *current = project ? project->currentPrimitive : nullptr;
    // Only a current slice filters. A current slice on the same source, this one included, passes
    // on to the hide check.
    if (current && current->category == CategorySlice) {
        const auto *slice = qobject_cast<const Area *>(current);
        if (slice && slice->m_source != m_source)
            return false;
    }
    return !hideSlice->toBool();
}

bool Area::isShown() const
{
    return !geometryInvalid && !hideSlice->toBool();
}

void Area::meshQualityChanged(bool silent)
{
    MapPrimitive::meshQualityChanged(silent);
    // The parameter stays null until createSettingsParameters has run.
    if (meshQualityParameter)
        meshQualityParameter->setValue(meshQuality());
}

QList<Parameter *> *Area::parameters()
{
    // The list is rebuilt on every call, so the returned pointer shows the current source's
    // parameters until the next call.
    m_parameters = {hideSlice, rectangleInputParameter};
    if (perspectiveCorrector)
        m_parameters += perspectiveCorrector->parameters;
    m_parameters.append(meshQualityParameter);
    if (m_source)
        m_parameters += m_source->parameters();
    return &m_parameters;
}

void Area::refresh()
{
    invalidate();
    context()->updateCanvas();
    context()->updatePreview();
}

void *Area::renderState()
{
    return &renderDescriptor;
}

bool Area::updateGeometry()
{
    // Even when clean, the render state is refreshed whenever indices are ready, so the source
    // texture, sizes and opacity stay current for each draw.
    if (!dirty) {
        geometryUpdated = false;
        if (indicesReady())
            updateRenderState();
        return false;
    }

    // Triangles become quads here, so orientation, the input contour and the edges all work on
    // four corners.
    updateOrientation(asQuad(storedOutputPolygon()));
    inputContour = asQuad(inputPolygon());
    geometryUpdated = true;
    buildEdges(asQuad(outputPolygon()));
    // Cleared before the chain update fills them, so that no zone from an earlier update survives
    // a processor that no longer fills it.
    for (QPolygonF &zone : blendZones)
        zone.clear();
    chain.update();
    buildGrid();
    if (!isVisible())
        return true; // stays dirty until an edit brings the grid back
    updateMaskContours();
    chain.afterUpdate();
    gridReady = true;

    // With the grid built but no indices, dirty stays set, so the next call rebuilds again.
    if (!indicesReady())
        return false;
    // Cleared only after a full rebuild; the render state and buffers that follow read the
    // finished geometry.
    dirty = false;
    updateRenderState();
    updateBuffers();
    setIconChanged(false);
    return true;
}
