#pragma once

#include "primitives/areablendrecord.h"
#include "primitives/arearenderdescriptor.h"
#include "primitives/maskmeshrecord.h"

#include <QtGlobal>

#include <cstddef>

// The render-data packet that the editor's agent output sends the plug-in
// once per frame: a description of every slice (not pixels), one byte array,
// little-endian:
//
//   RenderDataHeader
//   for every slice in draw order: AreaRenderRecord, then its mask records
//       (each a MaskRenderRecord or longer, its first int32 its own size)
//   for every blob: BlobRecord, then its bytes
//
// Blobs are addressed by their position in arrival order; blobs 0, 1 and 2
// are the mesh index arrays of the Low, Middle and High mesh qualities.
namespace renderdata {

constexpr qint32 Version = 0x20102;
constexpr int IndexBlobCount = 3;

// Header flags.
constexpr quint32 FlagHighlight = 0x1;
constexpr quint32 FlagReserved = 0x2;
constexpr quint32 FlagInputMode = 0x4;
constexpr quint32 FlagShowMouse = 0x8;
constexpr quint32 FlagShowGrid = 0x10;
constexpr quint32 FlagShowVertices = 0x20;

// A reader copies no more of the header than this.
constexpr int HeaderBytesRead = 132;

} // namespace renderdata

#pragma pack(push, 4)
struct RenderDataHeader
{
    qint32 headerSize = 136;   // 0
    qint32 version = renderdata::Version;
    qint32 targetWidth = 0;    // 8
    qint32 targetHeight = 0;   // 12
    qint32 imageWidth = 0;     // 16: size of every slice image blob (RGBA)
    qint32 imageHeight = 0;    // 20
    qint32 sliceCount = 0;     // 24
    qint32 blobCount = 0;      // 28
    float cursorX = 0.0f;      // 32: frame units, y up; with FlagShowMouse
    float cursorY = 0.0f;      // 36
    quint32 reserved1 = 0;     // 40
    qint32 imagesChanged = 0;  // 44: re-upload slice images even if unchanged
    qint32 thirdMark = 0;      // 48
    qint32 orderChanged = 0;   // 52: rebuild every slice for this packet and the next
    quint32 flags = 0;         // 56
    quint32 reserved2 = 0;     // 60
    double vertices[4][2] = {}; // 64: current primitive's points; with FlagShowVertices
    quint32 reserved3[2] = {}; // 128
};

struct AreaRenderRecord
{
    qint32 recordSize = 536;   // 0
    qint32 meshSide = 0;       // 4: points per side of the mesh grid (5, 17, 65)
    qint32 geometryChanged = 0; // 8
    qint32 current = 0;        // 12
    double inputQuad[4][2] = {}; // 16: a triangle repeats its third point
    // 80: the slice's descriptor, with mesh.indexBuffer holding the quality
    // index (0..2, the index blob) and mesh.vertexBuffer the vertex blob.
    AreaRenderDescriptor descriptor;
    // 208: smooth 1.0, then blob and byte length of the two mask meshes.
    MaskMeshRecord maskMeshes;
    quint32 reserved = 0;      // 228
    AreaBlendRecord blend;     // 232..527
    qint32 maskCount = 0;      // 528
    qint32 imageBlob = 0;      // 532: 0 = no picture (blob 0 is never one)
};

struct BlobRecord
{
    qint32 recordSize = 12;
    qint32 index = 0;
    qint32 length = 0;
};
#pragma pack(pop)

static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "the render-data packet is little-endian");
static_assert(sizeof(RenderDataHeader) == 136, "RenderDataHeader is a 136-byte record");
static_assert(offsetof(RenderDataHeader, targetWidth) == 8, "RenderDataHeader layout");
static_assert(offsetof(RenderDataHeader, imageWidth) == 16, "RenderDataHeader layout");
static_assert(offsetof(RenderDataHeader, sliceCount) == 24, "RenderDataHeader layout");
static_assert(offsetof(RenderDataHeader, blobCount) == 28, "RenderDataHeader layout");
static_assert(offsetof(RenderDataHeader, cursorX) == 32, "RenderDataHeader layout");
static_assert(offsetof(RenderDataHeader, cursorY) == 36, "RenderDataHeader layout");
static_assert(offsetof(RenderDataHeader, imagesChanged) == 44, "RenderDataHeader layout");
static_assert(offsetof(RenderDataHeader, thirdMark) == 48, "RenderDataHeader layout");
static_assert(offsetof(RenderDataHeader, orderChanged) == 52, "RenderDataHeader layout");
static_assert(offsetof(RenderDataHeader, flags) == 56, "RenderDataHeader layout");
static_assert(offsetof(RenderDataHeader, vertices) == 64, "RenderDataHeader layout");
static_assert(offsetof(RenderDataHeader, reserved3) == 128, "RenderDataHeader layout");

static_assert(sizeof(AreaRenderRecord) == 536, "AreaRenderRecord is a 536-byte record");
static_assert(offsetof(AreaRenderRecord, meshSide) == 4, "AreaRenderRecord layout");
static_assert(offsetof(AreaRenderRecord, geometryChanged) == 8, "AreaRenderRecord layout");
static_assert(offsetof(AreaRenderRecord, current) == 12, "AreaRenderRecord layout");
static_assert(offsetof(AreaRenderRecord, inputQuad) == 16, "AreaRenderRecord layout");
static_assert(offsetof(AreaRenderRecord, descriptor) == 80, "AreaRenderRecord layout");
static_assert(offsetof(AreaRenderRecord, descriptor) + offsetof(AreaRenderDescriptor, mesh) +
                      offsetof(MeshBufferInfo, indexBuffer) == 92,
              "AreaRenderRecord quality index at 92");
static_assert(offsetof(AreaRenderRecord, descriptor) + offsetof(AreaRenderDescriptor, mesh) +
                      offsetof(MeshBufferInfo, vertexBuffer) == 96,
              "AreaRenderRecord vertex blob at 96");
static_assert(offsetof(AreaRenderRecord, descriptor) + offsetof(AreaRenderDescriptor, agentId) == 200,
              "AreaRenderRecord agent id at 200");
static_assert(offsetof(AreaRenderRecord, maskMeshes) == 208, "AreaRenderRecord layout");
static_assert(offsetof(AreaRenderRecord, reserved) == 228, "AreaRenderRecord layout");
static_assert(offsetof(AreaRenderRecord, blend) == 232, "AreaRenderRecord layout");
static_assert(offsetof(AreaRenderRecord, blend) + offsetof(AreaBlendRecord, zoneQuads) == 248,
              "AreaRenderRecord blend zones at 248");
static_assert(offsetof(AreaRenderRecord, blend) + offsetof(AreaBlendRecord, gamma) == 512,
              "AreaRenderRecord blend gamma at 512");
static_assert(offsetof(AreaRenderRecord, blend) + offsetof(AreaBlendRecord, adjustingPattern) == 524,
              "AreaRenderRecord adjusting pattern at 524");
static_assert(offsetof(AreaRenderRecord, maskCount) == 528, "AreaRenderRecord layout");
static_assert(offsetof(AreaRenderRecord, imageBlob) == 532, "AreaRenderRecord layout");

static_assert(sizeof(BlobRecord) == 12, "BlobRecord is a 12-byte record");
static_assert(offsetof(BlobRecord, index) == 4, "BlobRecord layout");
static_assert(offsetof(BlobRecord, length) == 8, "BlobRecord layout");
