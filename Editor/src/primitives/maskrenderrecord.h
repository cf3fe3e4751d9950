#pragma once

#include <QtGlobal>

#include <cstddef>

// What the renderers draw a bitmap mask with, and what the agent output
// copies byte for byte into its render-data packet: 108 bytes, little-endian,
// no gaps. A mask kind with more fields keeps a longer record that starts
// with these bytes and says its own length in `size`.
struct MaskRenderRecord
{
    qint32 size = 108;           // 0
    qint32 pixelFormat = 1;      // 4: 1 RGBA bytes with the value in A, 2 one byte
    quint32 texture = 0;         // 8: the GL texture; a blob index in the packet
    qint32 width = -1;           // 12
    qint32 height = -1;          // 16
    quint32 contentKey = 0;      // 20
    qint32 contentChanged = 1;   // 24
    qint32 flags = 0;            // 28: 1 input side; 0x10000 and up for subclasses
    float matrix[16] = {};       // 32: column-major 4 x 4
    float contrast = 0.0f;       // 96
    float threshold = 0.0f;      // 100
    float bright = 0.0f;         // 104

    static constexpr qint32 BaseSize = 108;
    static constexpr qint32 FlagInputSide = 1;
};

static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "MaskRenderRecord is copied raw as a little-endian record");
static_assert(sizeof(MaskRenderRecord) == MaskRenderRecord::BaseSize, "MaskRenderRecord is a 108-byte record");
static_assert(offsetof(MaskRenderRecord, pixelFormat) == 4, "MaskRenderRecord layout");
static_assert(offsetof(MaskRenderRecord, texture) == 8, "MaskRenderRecord layout");
static_assert(offsetof(MaskRenderRecord, width) == 12, "MaskRenderRecord layout");
static_assert(offsetof(MaskRenderRecord, height) == 16, "MaskRenderRecord layout");
static_assert(offsetof(MaskRenderRecord, contentKey) == 20, "MaskRenderRecord layout");
static_assert(offsetof(MaskRenderRecord, contentChanged) == 24, "MaskRenderRecord layout");
static_assert(offsetof(MaskRenderRecord, flags) == 28, "MaskRenderRecord layout");
static_assert(offsetof(MaskRenderRecord, matrix) == 32, "MaskRenderRecord layout");
static_assert(offsetof(MaskRenderRecord, contrast) == 96, "MaskRenderRecord layout");
static_assert(offsetof(MaskRenderRecord, threshold) == 100, "MaskRenderRecord layout");
static_assert(offsetof(MaskRenderRecord, bright) == 104, "MaskRenderRecord layout");
