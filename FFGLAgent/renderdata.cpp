/*
 * Turns render packets from the editor's data stream into GL textures and buffers, on the core
 * thread with the context shared with the host. There are two generations: each packet is built
 * into the fill generation, flushed, and then swapped with the current one under m_lock. The fill
 * generation was current two packets ago, so its reuse checks also consult the previous packet,
 * now current. Resources are kept by key. They are uploaded again only when forced or when their
 * checksum differs, and any resource no area claims during a build is deleted at its end.
 */
#include "renderdata.h"

#include "external/datastreamsupport.h"
#include "glxshare/sharedglcontext.h"
#include "pluginlog.h"
#include "utils/glloader.h"

#include <QSet>

#include <cstring>

namespace {

// Mask j uses sub-index 10 plus j, which stays clear of sub-indices 2 and 3 used by the slice's
// polygon buffers and image.
constexpr int MaskSubIndexBase = 10;

// qChecksum yields a 16-bit value, 0 to 65535, stored in a signed 32-bit field, so the -1 set by
// createOrUpdateResource never matches a real checksum.
quint16 checksumOf(const char *data, int length)
{
    return qChecksum(data, uint(length));
}

// The per-frame values that a packet without geometry changes carries.
static_assert(offsetof(AreaRenderRecord, descriptor) + offsetof(AreaRenderDescriptor, opacity) == 160);
// Together with the opacity assert above, this fixes the byte range 160 to 200 that buildArea
// copies for an unchanged slice. agentId starts at 200 and is copied on its own.
static_assert(offsetof(AreaRenderRecord, descriptor) + offsetof(AreaRenderDescriptor, agentId) == 200);
static_assert(offsetof(AreaRenderRecord, maskMeshes) == 208);
static_assert(offsetof(AreaRenderRecord, blend) + offsetof(AreaBlendRecord, gamma) == 512);

} // namespace

// Zeroed headers mean the first packet is compared against a slice count of 0 and no order change.
RenderData::RenderData(const QString &projectId, QObject *parent) : QObject(parent), m_projectId(projectId)
{
    std::memset(static_cast<void *>(&m_generations[0].header), 0, sizeof(RenderDataHeader));
    std::memset(static_cast<void *>(&m_generations[1].header), 0, sizeof(RenderDataHeader));
}

RenderData::~RenderData()
{
    closeStream();
    deleteGeneration(m_generations[0]);
    deleteGeneration(m_generations[1]);
}

void RenderData::openStream()
{
    closeStream();
    m_stream = new DataStreamSupport(m_projectId, this);
    connect(m_stream, &DataStreamSupport::recievedData, this, &RenderData::recievedData);
    m_stream->startReceiving();
}

void RenderData::closeStream()
{
    if (!m_stream)
        return;
    m_stream->disconnect(this);
    delete m_stream;
    m_stream = nullptr;
}

void RenderData::recievedData(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    // Without the context shared with the host nothing can be built (the
    // host had no GL context current when the instance set up).
    if (!glFunctionsLoaded() || !SharedGLContext::currentNativeContext()) {
        ++m_dropped;
        LOG("Render data packet dropped: no GL context on the core thread");
        return;
    }
    RenderPacketReader::Packet packet;
    QString error;
    if (!RenderPacketReader::read(bytes, &packet, &error)) {
        ++m_dropped;
        LOG(QStringLiteral("Render data packet dropped: ") + error);
        return;
    }
    const RenderDataHeader &currentHeader = m_generations[m_current].header;
    // A rebuild happens when this packet changes the order, when the previous packet did (the fill
    // generation never saw that packet), or when the slice count differs. Example: current header
    // with 3 slices and a packet with 4 gives a rebuild.
    const bool rebuild = packet.fields.orderChanged != 0 || currentHeader.orderChanged != 0 ||
                         packet.fields.sliceCount != currentHeader.sliceCount;
    Generation &fill = m_generations[m_fill];
    // The header is zeroed first, so any part the packet's header does not cover reads as zero.
    std::memset(static_cast<void *>(&fill.header), 0, sizeof fill.header);
    std::memcpy(&fill.header, packet.header.constData(), size_t(packet.header.size()));
    // Bit value 1 of the packet flags sets m_solo and bit value 4 sets m_highlight.
    m_solo = (packet.fields.flags & 1u) != 0;
    m_highlight = (packet.fields.flags & 4u) != 0;

    parsePacket(bytes, packet, rebuild);
    // The host's context draws with these objects next: they must be whole.
    glFlush();
    // Only the swap and the count are under the lock. The build above wrote only to the fill
    // generation.
    QMutexLocker lock(&m_lock);
    std::swap(m_current, m_fill);
    ++m_built;
}

void RenderData::parsePacket(const QByteArray &bytes, const RenderPacketReader::Packet &packet, bool rebuild)
{
    Generation &fill = m_generations[m_fill];
    if (rebuild) {
        deleteGeneration(fill);
        fill.areas.clear();
    }
    // Every resource of the fill generation starts as a deletion candidate. use() in buildArea
    // removes each one the packet still needs.
    QSet<quint64> candidates;
    for (auto it = fill.resources.cbegin(); it != fill.resources.cend(); ++it)
        candidates.insert(it.key());
    const int count = packet.areas.size();
    const int previous = fill.areas.size();
    // Existing entries keep their records. New entries start zeroed, with -1 source sizes and
    // texture scales, and with no masks or passes.
    fill.areas.resize(count);
    for (int i = previous; i < count; ++i) {
        AreaEntry &entry = fill.areas[i];
        std::memset(static_cast<void *>(&entry.record), 0, sizeof entry.record);
        entry.record.descriptor.sourceWidth = -1;
        entry.record.descriptor.sourceHeight = -1;
        entry.record.descriptor.textureScaleX = -1.0;
        entry.record.descriptor.textureScaleY = -1.0;
        entry.masks.clear();
        entry.inputPass = entry.outputPass = false;
    }
    for (int i = 0; i < count; ++i)
        buildArea(bytes, packet, i, rebuild, &candidates);
    for (quint64 key : qAsConst(candidates)) {
        deleteGLResource(fill.resources.value(key));
        fill.resources.remove(key);
    }
}

void RenderData::buildArea(const QByteArray &bytes, const RenderPacketReader::Packet &packet, int i, bool rebuild,
                           QSet<quint64> *candidates)
{
    Generation &fill = m_generations[m_fill];
    const Generation &current = m_generations[m_current];
    const AreaEntry *prev = i < current.areas.size() ? &current.areas.at(i) : nullptr;
    const RenderPacketReader::Area &source = packet.areas.at(i);
    const AreaRenderRecord &r = source.record;
    AreaEntry &entry = fill.areas[i];
    const auto blob = [&](qint64 index) { return RenderPacketReader::blobData(bytes, packet, int(index)); };
    const auto use = [&](const GLResource &resource) {
        candidates->remove(resource.key());
        return resource;
    };

    // A slice is rebuilt when this packet, a rebuild, or the previous packet changed its geometry.
    // The last case is needed because the fill generation is two packets old.
    const bool changed = r.geometryChanged != 0 || rebuild || (prev && prev->record.geometryChanged != 0);
    if (!changed) {
        // Per-frame values only: colour controls, agent, mask smoothing, blend.
        auto *to = reinterpret_cast<char *>(&entry.record);
        const auto *from = reinterpret_cast<const char *>(&r);
        // Copies the 40 bytes from opacity up to agentId.
        std::memcpy(to + 160, from + 160, 200 - 160);
        entry.record.descriptor.agentId = r.descriptor.agentId;
        entry.record.maskMeshes.smooth = r.maskMeshes.smooth;
        entry.record.blend.gamma = r.blend.gamma;
        entry.record.current = r.current;
        entry.record.geometryChanged = 0;
        // Only as many masks as both the entry and the packet hold are refreshed.
        const int masks = std::min(entry.masks.size(), source.masks.size());
        for (int j = 0; j < masks; ++j) {
            QByteArray &stored = entry.masks[j];
            const QByteArray &fresh = source.masks.at(j);
            // Bytes 32 to 108 of each stored mask record are refreshed. The texture name written
            // at offset 8 is left unchanged.
            std::memcpy(stored.data() + 32, fresh.constData() + 32, 108 - 32);
        }
        // Only the masks the entry holds can be updated; a record that lists
        // more waits for the slice's next change to bring their pixels.
        for (const QByteArray &stored : qAsConst(entry.masks)) {
            MaskRenderRecord mask;
            std::memcpy(&mask, stored.constData(), sizeof mask);
            (mask.flags & MaskRenderRecord::FlagInputSide ? entry.inputPass : entry.outputPass) = true;
        }
        // Everything the entry holds stays in use.
        for (auto it = fill.resources.cbegin(); it != fill.resources.cend(); ++it) {
            // Every resource with this slice's id stays, as does the index buffer, whose id is
            // left at its default of 0.
            if (it->id == i || (it->type == IndexBuffer && it->id == 0))
                candidates->remove(it.key());
        }
        return;
    }

    entry.record = r;
    entry.record.geometryChanged = 1;
    entry.inputPass = entry.outputPass = false;
    AreaRenderDescriptor &d = entry.record.descriptor;

    // The slice's picture from the editor (patterns), compared by checksum.
    if (r.imageBlob != 0) {
        GLResource image;
        image.id = i;
        image.type = Texture;
        image.subIndex = 3;
        // For textures, size holds the width in pixels. Example: a 64 by 32 image gives a checksum
        // over 64 times 32 times 4, that is 8192, bytes.
        image.size = packet.fields.imageWidth;
        image.height = packet.fields.imageHeight;
        image.format = GL_RGBA;
        image.internalFormat = GL_RGBA;
        const int length = image.size * image.height * 4;
        const bool forced = packet.fields.imagesChanged != 0 || rebuild;
        d.inputOverlayTexture = createOrUpdateResource(use(image), blob(r.imageBlob),
                                                       checksumOf(blob(r.imageBlob), length), forced);
    } else {
        d.inputOverlayTexture = 0;
    }

    GLResource indices;
    indices.type = IndexBuffer;
    indices.size = d.mesh.indexCount;
    // The index buffer is uploaded on every geometry change: it is forced with checksum 0. Its
    // size is a count of indices, which updateGLResource multiplies by 4.
    d.mesh.indexBuffer = createOrUpdateResource(use(indices), blob(r.descriptor.mesh.indexBuffer), 0, true);

    GLResource vertices;
    vertices.id = i;
    vertices.type = VertexBuffer;
    vertices.size = d.mesh.vertexBytes;
    d.mesh.vertexBuffer = createOrUpdateResource(use(vertices), blob(r.descriptor.mesh.vertexBuffer), 0, true);

    // Any blend zone present needs the input-side pass.
    for (int zone = 0; zone < 4; ++zone) {
        if (r.blend.zonePresent[zone])
            entry.inputPass = true;
    }

    // The vector masks' polygons of each side, when the slice has any.
    const auto polygonBuffer = [&](int subIndex, quint32 blobIndex, qint32 bytes, bool &pass) -> quint32 {
        // With no bytes, the buffer's name is 0 and the pass flag is left as it was.
        if (bytes <= 0)
            return 0;
        GLResource buffer;
        buffer.id = i;
        buffer.type = VertexBuffer;
        buffer.subIndex = subIndex;
        buffer.size = bytes;
        pass = true;
        return createOrUpdateResource(use(buffer), blob(blobIndex), 0, true);
    };
    MaskMeshRecord &polygons = entry.record.maskMeshes;
    polygons.outputBuffer =
        polygonBuffer(2, r.maskMeshes.outputBuffer, r.maskMeshes.outputVertexBytes, entry.outputPass);
    polygons.inputBuffer = polygonBuffer(3, r.maskMeshes.inputBuffer, r.maskMeshes.inputVertexBytes, entry.inputPass);

    // The previous packet's mask flags can only be paired by index when both packets list the same
    // number of masks.
    const bool sameMaskCount = prev && prev->masks.size() == source.masks.size();
    entry.masks = source.masks;
    for (int j = 0; j < entry.masks.size(); ++j) {
        QByteArray &stored = entry.masks[j];
        MaskRenderRecord mask;
        std::memcpy(&mask, stored.constData(), sizeof mask);
        GLResource texture;
        texture.id = i;
        texture.type = Texture;
        // Mask sub-indices never wrap into the slice's other resources.
        texture.subIndex = MaskSubIndexBase + j;
        texture.size = mask.width;
        texture.height = mask.height;
        texture.format = mask.pixelFormat == 1 ? GL_RGBA : GL_ALPHA;
        texture.internalFormat = mask.pixelFormat == 1 ? GL_RGBA8 : GL_ALPHA8;
        // An upload is forced when the mask's content changed or this generation has no texture
        // under the key yet.
        bool forced = mask.contentChanged != 0 || !fill.resources.contains(texture.key());
        if (sameMaskCount) {
            MaskRenderRecord before;
            std::memcpy(&before, prev->masks.at(j).constData(), sizeof before);
            // A change in the previous packet also forces an upload, because that packet was built
            // into the other generation.
            forced = forced || before.contentChanged != 0;
        }
        const quint32 name =
            createOrUpdateResource(use(texture), blob(qint64(mask.texture)), qint32(mask.contentKey & 0xFFFF), forced);
        // The GL texture name is written into the stored record at byte offset 8, where the
        // unchanged-slice path leaves it alone.
        std::memcpy(stored.data() + 8, &name, sizeof name);
        (mask.flags & MaskRenderRecord::FlagInputSide ? entry.inputPass : entry.outputPass) = true;
    }
}

// A new key gets a created and filled object. A known key keeps its GL name and is uploaded again
// only when forced or when the checksum differs. A forced upload sets the current generation's
// copy of the key to checksum -1, which matches no real checksum, so it is uploaded again once
// that generation is filled next.
GLuint RenderData::createOrUpdateResource(GLResource resource, const char *data, qint32 checksum, bool forced)
{
    Generation &fill = m_generations[m_fill];
    const quint64 key = resource.key();
    auto found = fill.resources.find(key);
    if (found == fill.resources.end()) {
        resource.checksum = checksum;
        createGLResource(resource, data);
        fill.resources.insert(key, resource);
        return resource.name;
    }
    resource.name = found->name;
    if (!forced && found->checksum == checksum)
        return resource.name;
    resource.checksum = checksum;
    updateGLResource(resource, data);
    *found = resource;
    if (forced) {
        auto other = m_generations[m_current].resources.find(key);
        if (other != m_generations[m_current].resources.end())
            other->checksum = -1;
    }
    return resource.name;
}

void RenderData::createGLResource(GLResource &resource, const char *data)
{
    // Textures use linear filtering and edge clamping. Each type is filled by updateGLResource
    // after it is created.
    if (resource.type == Texture) {
        glGenTextures(1, &resource.name);
        glBindTexture(GL_TEXTURE_2D, resource.name);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glBindTexture(GL_TEXTURE_2D, 0);
    } else {
        glFunctions.glGenBuffers(1, &resource.name);
    }
    updateGLResource(resource, data);
}

void RenderData::updateGLResource(GLResource &resource, const char *data)
{
    switch (resource.type) {
    case VertexBuffer:
        glFunctions.glBindBuffer(GL_ARRAY_BUFFER, resource.name);
        glFunctions.glBufferData(GL_ARRAY_BUFFER, resource.size, data, GL_STREAM_DRAW);
        glFunctions.glBindBuffer(GL_ARRAY_BUFFER, 0);
        break;
    case IndexBuffer:
        glFunctions.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, resource.name);
        // Indices are 4 bytes each. Example: 600 indices make 2400 bytes.
        glFunctions.glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(resource.size) * 4, data, GL_STREAM_DRAW);
        glFunctions.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        break;
    case Texture: {
        glBindTexture(GL_TEXTURE_2D, resource.name);
        // An alignment of 1 reads rows packed with no padding, for example 3-byte alpha rows of a
        // width-3 mask. The next line restores the default of 4.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, resource.internalFormat, resource.size, resource.height, 0, resource.format,
                     GL_UNSIGNED_BYTE, data);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        const GLenum error = glGetError();
        if (error != GL_NO_ERROR)
            LOG2("update glTexImage2D:%1", int(error));
        glBindTexture(GL_TEXTURE_2D, 0);
        break;
    }
    default:
        LOG("RenderData::updateGLResource: Unknown GL  resources.");
        break;
    }
}

void RenderData::deleteGLResource(const GLResource &resource)
{
    // A name of 0 was never created, as with a polygon buffer that had no bytes, so there is
    // nothing to delete.
    if (!resource.name)
        return;
    if (resource.type == Texture)
        glDeleteTextures(1, &resource.name);
    else
        glFunctions.glDeleteBuffers(1, &resource.name);
}

void RenderData::deleteGeneration(Generation &generation)
{
    // The generation's resources are deleted and its table emptied; its area entries stay as they
    // are.
    for (const GLResource &resource : qAsConst(generation.resources))
        deleteGLResource(resource);
    generation.resources.clear();
}
