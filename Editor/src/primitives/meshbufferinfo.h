#pragma once

#include <QtGlobal>

#include <cstddef>

// Describes one drawable mesh to the renderers: which shared index buffer to
// draw it with and which vertex buffer holds it. Twenty bytes, copied as they
// are into render descriptors and the agent's render-data packet.
struct MeshBufferInfo
{
    qint32 quality = 0;
    qint32 indexCount = 0;
    qint32 vertexBytes = 0;
    quint32 indexBuffer = 0;
    quint32 vertexBuffer = 0;
};

static_assert(sizeof(MeshBufferInfo) == 20, "MeshBufferInfo is a 20-byte record");
static_assert(offsetof(MeshBufferInfo, vertexBuffer) == 16, "MeshBufferInfo layout");
