#pragma once

#include <QtGlobal>

#include <cstddef>

// The vector-mask meshes of a slice as the renderers and the agent packet see
// them: 20 bytes, little-endian, copied whole.
struct MaskMeshRecord
{
    float smooth = 1.0f;           // 0: the mask program's smoothing
    quint32 outputBuffer = 0;      // 4
    qint32 outputVertexBytes = 0;  // 8
    quint32 inputBuffer = 0;       // 12
    qint32 inputVertexBytes = 0;   // 16
};

static_assert(sizeof(MaskMeshRecord) == 20, "MaskMeshRecord is a 20-byte record");
static_assert(offsetof(MaskMeshRecord, outputBuffer) == 4, "MaskMeshRecord layout");
static_assert(offsetof(MaskMeshRecord, outputVertexBytes) == 8, "MaskMeshRecord layout");
static_assert(offsetof(MaskMeshRecord, inputBuffer) == 12, "MaskMeshRecord layout");
static_assert(offsetof(MaskMeshRecord, inputVertexBytes) == 16, "MaskMeshRecord layout");
