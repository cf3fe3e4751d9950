/*
 * Turns the project's slices into one render-data packet for the agents and hands it to the data
 * channel. packRenderData gathers every byte array a slice needs into a BlobList. It writes a
 * fixed record per slice followed by that slice's mask blocks, then lays out the header, the body
 * and the numbered blobs, so records refer to blobs by index. offerPacket packs only once
 * communications are started and an agent is published, and clears the work context's change marks
 * right after packing. MasterRender renders each slice's picture and follows the project's target
 * size.
 */
#include "destinations/agentdestination.h"

#include "canvas.h"
#include "destinations/agentscontroller.h"
#include "external/agentdescriptionclient.h"
#include "external/datastreamsupport.h"
#include "external/renderdatapacket.h"
#include "masterrender.h"
#include "primitives/area.h"
#include "primitives/maskbase.h"
#include "primitives/meshgrid.h"
#include "project.h"
#include "utils/workcontext.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QOpenGLContext>
#include <QThread>

#include <cstring>

namespace {

template<typename Record>
void appendRecord(QByteArray &packet, const Record &record)
{
    packet.append(reinterpret_cast<const char *>(&record), int(sizeof record));
}

// Up to four points, a three-point outline repeating its third.
void copyQuad(const QPolygonF &polygon, double (&quad)[4][2])
{
    const int count = polygon.size();
    // An empty polygon writes nothing and leaves quad as it was; more than four points keep only
    // the first four.
    for (int i = 0; i < 4 && count > 0; ++i) {
        const QPointF &p = polygon.at(qMin(i, count - 1));
        quad[i][0] = p.x();
        quad[i][1] = p.y();
    }
}

// Gathers the byte arrays a packet carries; each one is known by its position, which records store
// in their buffer fields.
class BlobList
{
public:
    int append(const QByteArray &bytes)
    {
        m_blobs.append(bytes);
        return m_blobs.size() - 1;
    }
    int count() const { return m_blobs.size(); }
    // Each blob goes out as a BlobRecord with its index and length, then its bytes, in index
    // order.
    void writeTo(QByteArray &packet) const
    {
        for (int i = 0; i < m_blobs.size(); ++i) {
            BlobRecord record;
            record.index = i;
            record.length = m_blobs.at(i).size();
            appendRecord(packet, record);
            packet.append(m_blobs.at(i));
        }
    }
    // The exact number of bytes writeTo adds, used to reserve the packet in one step.
    qint64 bytes() const
    {
        qint64 total = 0;
        for (const QByteArray &blob : m_blobs)
            total += int(sizeof(BlobRecord)) + blob.size();
        return total;
    }

private:
    QList<QByteArray> m_blobs;
};

// The vertex, outer-mask and inner-mask bytes are appended to blobs in that order, and the record
// keeps their indexes.
AreaRenderRecord sliceRecord(Area *slice, bool current, BlobList &blobs)
{
    AreaRenderRecord record;
    record.meshSide = meshSegments(slice->meshQuality()) + 1;
    record.geometryChanged = slice->geometryUpdated ? 1 : 0;
    record.current = current ? 1 : 0;
    // The stored contour is preferred; the input polygon is used while the contour is empty.
    copyQuad(slice->inputContour.isEmpty() ? slice->inputPolygon() : slice->inputContour, record.inputQuad);

    record.descriptor = slice->renderDescriptor;
    record.descriptor.mesh.indexBuffer = quint32(boundedMeshQuality(slice->meshQuality()));
    record.descriptor.mesh.vertexBuffer = quint32(blobs.append(slice->vertexBytes()));

    record.maskMeshes = slice->maskMeshRecord;
    record.maskMeshes.smooth = 1.0f;
    record.maskMeshes.outputBuffer = quint32(blobs.append(slice->outMaskVertices));
    record.maskMeshes.outputVertexBytes = slice->outMaskVertices.size();
    record.maskMeshes.inputBuffer = quint32(blobs.append(slice->inMaskVertices));
    record.maskMeshes.inputVertexBytes = slice->inMaskVertices.size();

    record.blend = slice->blendRecord;
    record.blend.reserved2 = 0;
    for (int zone = 0; zone < 4; ++zone) {
        const QPolygonF &polygon = slice->blendZones[zone];
        record.blend.zonePresent[zone] = polygon.isEmpty() ? 0 : 1;
        // Zeroed first so an absent zone carries no leftover points from blendRecord.
        std::memset(record.blend.zoneQuads[zone], 0, sizeof record.blend.zoneQuads[zone]);
        if (!polygon.isEmpty())
            copyQuad(polygon, record.blend.zoneQuads[zone]);
    }
    // Tells the reader how many mask blocks follow this record in the body.
    record.maskCount = slice->masks.size();
    return record;
}

// The mask's own record, its pixel field replaced by the blob of its bytes.
QByteArray maskBlock(MaskBase *mask, BlobList &blobs)
{
    const MaskRenderRecord *record = mask->renderRecord();
    // At least BaseSize bytes are copied even if the record states a smaller size.
    const int size = qMax(record->size, MaskRenderRecord::BaseSize);
    QByteArray block(reinterpret_cast<const char *>(record), size);
    const qint32 blob = blobs.append(mask->maskData());
    // The blob index overwrites the texture field in the copy only; the mask's own record stays
    // unchanged.
    std::memcpy(block.data() + offsetof(MaskRenderRecord, texture), &blob, sizeof blob);
    return block;
}

} // namespace

// headless becomes the controller's once flag: it ends after the first poll that finds an agent.
AgentDestination::AgentDestination(WorkContext *context, bool headless)
    : AreaDestination(Agent, context)
{
    m_master = new MasterRender(context->project, this);
    m_controller = new AgentsController(context, headless);
    m_channel = new DataStreamSupport(context->agentKey);
}

AgentDestination::~AgentDestination()
{
    // The controller thread is stopped before the controller and channel are deleted, and the
    // canvas context is made current before the master is deleted when its GL is ready.
    m_controller->stop();
    delete m_controller;
    delete m_channel;
    if (m_canvasContext && m_master->isGLReady())
        workContext()->toCanvasGLContext();
    delete m_master;
    qDebug() << "AgentDestination is destroyed";
}

void AgentDestination::initializeGL(QOpenGLContext *canvasContext)
{
    m_canvasContext = canvasContext;
    WorkContext *context = workContext();
    // UniqueConnection keeps repeated GL set-ups from connecting the size slot twice.
    connect(context->project, &Project::targetSizeChanged, this, &AgentDestination::updateMasterSize,
            Qt::UniqueConnection);
    const QSize size = context->project->targetSize;
    if (canvasContext) {
        m_master->initializeGL(true);
        m_master->setSize(size.width(), size.height());
        // Makes the canvas context current again after the master's GL set-up.
        context->toCanvasGLContext();
    } else {
        // Without a canvas context the master only gets its size, with no GL set-up.
        m_master->setSize(size.width(), size.height());
    }
}

QSize AgentDestination::outputSize() const
{
    return workContext()->project->targetSize;
}

void AgentDestination::updateMasterSize()
{
    WorkContext *context = workContext();
    if (m_canvasContext)
        context->toCanvasGLContext();
    const QSize size = context->project->targetSize;
    m_master->setSize(size.width(), size.height());
}

void AgentDestination::startCommunications()
{
    qDebug() << "Communication with agents is starting...";
    m_controller->start(QThread::NormalPriority);
    // m_started is set last, so offerPacket sends nothing before both the controller and the
    // channel have been started.
    m_channel->startSending();
    m_started = true;
}

void AgentDestination::stopCommunications()
{
    m_controller->stop();
}

void AgentDestination::clearMarks()
{
    WorkContext *context = workContext();
    // The marks describe changes since the last packet; clearing them after each pack makes the
    // next header report only later changes.
    context->rebuildMark = false;
    context->blendMark = false;
    context->thirdMark = false;
}

bool AgentDestination::offerPacket()
{
    if (!m_started || !m_controller->client()->hasAgents())
        return false;
    QByteArray packet;
    packRenderData(packet);
    clearMarks();
    m_channel->send(packet);
    return true;
}

void AgentDestination::sendToDestination(AreaDestination *current)
{
    Q_UNUSED(current)
    if (!offerPacket())
        return;
}

bool AgentDestination::sendAndWait()
{
    if (!offerPacket())
        return false;
    QElapsedTimer clock;
    clock.start();
    // Polls the channel every 5 ms; after 2000 ms the result is whatever sendDone reports then.
    while (!m_channel->sendDone() && clock.elapsed() < 2000)
        QThread::msleep(5);
    return m_channel->sendDone();
}

void AgentDestination::packRenderData(QByteArray &packet)
{
    WorkContext *context = workContext();
    Project *project = context->project;
    BlobList blobs;
    // The mesh index blobs always take the first IndexBlobCount indexes, before any slice adds its
    // own.
    for (int level = 0; level < renderdata::IndexBlobCount; ++level)
        blobs.append(MapPrimitive::meshIndices(level));

    const QList<MapPrimitive *> slices = project->slices(false);
    double ratioX = 1.0;
    double ratioY = 1.0;
    AgentInfo info;
    // Each ratio is the share of the agent's texture that its frame covers: a 1280 x 720 frame in
    // a 2048 x 1024 texture gives 0.625 and about 0.703. Without a description, or with any zero
    // side, both stay 1.0.
    if (AgentsController::currentAgentInfo(context, &info) && info.textureWidth > 0 && info.textureHeight > 0 &&
        info.frameWidth > 0 && info.frameHeight > 0) {
        // From another process: a frame larger than its texture uses all of it.
        ratioX = qMin(1.0, double(info.frameWidth) / info.textureWidth);
        ratioY = qMin(1.0, double(info.frameHeight) / info.textureHeight);
    }

    const int currentId = project->currentPrimitive ? project->currentPrimitive->id() : -1;
    QByteArray body;
    for (MapPrimitive *primitive : slices) {
        auto *slice = qobject_cast<Area *>(primitive);
        // Only Area slices are packed; header.sliceCount counts the same set, so it matches the
        // records in body.
        if (!slice)
            continue;
        AreaRenderRecord record = sliceRecord(slice, slice->id() == currentId, blobs);
        QByteArray masks;
        for (MaskBase *mask : slice->masks)
            masks.append(maskBlock(mask, blobs));
        const QByteArray image = m_master->renderForAgent(slice, ratioX, ratioY);
        // An empty picture adds no blob and leaves the field 0.
        record.imageBlob = image.isEmpty() ? 0 : blobs.append(image);
        appendRecord(body, record);
        // Each slice record is followed at once by its maskCount mask blocks.
        body.append(masks);
    }

    RenderDataHeader header;
    header.targetWidth = project->targetSize.width();
    header.targetHeight = project->targetSize.height();
    header.imageWidth = m_master->width();
    header.imageHeight = m_master->size().height();
    header.sliceCount = int(std::count_if(slices.cbegin(), slices.cend(),
                                          [](MapPrimitive *p) { return qobject_cast<Area *>(p) != nullptr; }));
    header.blobCount = blobs.count();
    header.imagesChanged = context->blendMark ? 1 : 0;
    header.thirdMark = context->thirdMark ? 1 : 0;
    header.orderChanged = context->rebuildMark ? 1 : 0;
    // The display flags and the cursor are added only when the work context's canvas is a Canvas.
    if (const auto *canvas = qobject_cast<const Canvas *>(context->canvas)) {
        if (project->highlightMode)
            header.flags |= renderdata::FlagHighlight;
        if (project->inputMode)
            header.flags |= renderdata::FlagInputMode;
        if (project->showMouse) {
            header.flags |= renderdata::FlagShowMouse;
            header.cursorX = float(canvas->mousePos.x());
            header.cursorY = float(canvas->mousePos.y());
        }
        if (project->showGrid)
            header.flags |= renderdata::FlagShowGrid;
        if (project->showVertices) {
            header.flags |= renderdata::FlagShowVertices;
            if (MapPrimitive *current = project->currentPrimitive)
                copyQuad(project->inputMode ? current->inputPolygon() : current->outputPolygon(), header.vertices);
        }
    }

    packet.clear();
    // Layout: the header, then the body, then the blobs, with space reserved once from sizes
    // already known.
    packet.reserve(int(sizeof header) + body.size() + int(blobs.bytes()));
    appendRecord(packet, header);
    packet.append(body);
    blobs.writeTo(packet);
}
