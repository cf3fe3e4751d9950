/*
 * Fixes the 128-byte record that renderers draw a slice from. It holds the mesh buffer info, the
 * texture names, the source size and texture scale, and the colour values that the slice's colour
 * parameters write. The record is copied as raw bytes. For that reason the static_asserts below
 * pin the offset of every field and the total size. Adding, moving or resizing a field therefore
 * fails the build instead of shifting bytes that other copies read at fixed places.
 */
#pragma once

#include "primitives/meshbufferinfo.h"

#include <QtGlobal>

#include <cstddef>

// What the renderers draw a slice with. The canvas, the master render and
// the agent's render-data packet copy these 128 bytes whole, so the layout
// is fixed: little-endian, 32-bit fields, nothing pointer-sized, packed to
// 4 bytes as on the 32-bit platform the layout comes from.
#pragma pack(push, 4)
struct AreaRenderDescriptor
{
    // MeshBufferInfo must stay exactly 20 bytes, because reserved is asserted to start at offset
    // 20.
    MeshBufferInfo mesh;           // 0
    quint32 reserved = 0;          // 20
    quint32 inputTexture = 0;      // 24: 0 = none, drawn in fillColor
    quint32 textureTarget = 0;     // 28
    quint32 outputMaskTexture = 0; // 32: set by renderers in their copy
    quint32 inputMaskTexture = 0;  // 36: set by renderers in their copy
    // The two overlay textures sit at offsets 40 and 44. resetRenderState sets both to 0.
    quint32 outputOverlayTexture = 0;
    quint32 inputOverlayTexture = 0;
    qint32 sourceWidth = 0;        // 48
    qint32 sourceHeight = 0;       // 52
    // With pack(4), a double could start at any multiple of 4. Here both doubles happen to fall on
    // multiples of 8 (56 and 64), so a compiler's natural alignment gives the same offsets.
    double textureScaleX = 0.0;    // 56
    double textureScaleY = 0.0;    // 64
    // resetRenderState sets both factors to 1.
    float factor1 = 0.0f;          // 72
    float factor2 = 0.0f;          // 76
    // applyOpacity computes this value. For example, a global opacity of 0.8 and a slice opacity
    // of 0.5 give 0.4. A hidden slice gives 0.
    float opacity = 0.0f;          // 80: effective, all factors in
    float gamma = 0.0f;            // 84
    // Holds 1/v of the matching parameter. For example, a "Red 1/gamma" of 2 stores 0.5, and the
    // neutral 1 stores 1.
    float redExponent = 0.0f;      // 88
    float greenExponent = 0.0f;    // 92
    float blueExponent = 0.0f;     // 96
    float saturation = 0.0f;       // 100
    float contrast = 0.0f;         // 104
    float bright = 0.0f;           // 108
    float whiteLevel = 0.0f;       // 112
    float blackLevel = 0.0f;       // 116
    qint32 agentId = 0;            // 120
    quint32 fillColor = 0;         // 124: 0xAARRGGBB
};
#pragma pack(pop)

// The record travels as its in-memory bytes with no conversion, so a big-endian build is refused
// at compile time.
static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "render records are shipped as little-endian bytes");
static_assert(sizeof(AreaRenderDescriptor) == 128, "AreaRenderDescriptor is a 128-byte record");
// Together with the size check, these asserts cover every field after mesh.
static_assert(offsetof(AreaRenderDescriptor, reserved) == 20, "AreaRenderDescriptor layout");
static_assert(offsetof(AreaRenderDescriptor, inputTexture) == 24, "AreaRenderDescriptor layout");
static_assert(offsetof(AreaRenderDescriptor, textureTarget) == 28, "AreaRenderDescriptor layout");
static_assert(offsetof(AreaRenderDescriptor, outputMaskTexture) == 32, "AreaRenderDescriptor layout");
static_assert(offsetof(AreaRenderDescriptor, inputMaskTexture) == 36, "AreaRenderDescriptor layout");
static_assert(offsetof(AreaRenderDescriptor, outputOverlayTexture) == 40, "AreaRenderDescriptor layout");
static_assert(offsetof(AreaRenderDescriptor, inputOverlayTexture) == 44, "AreaRenderDescriptor layout");
static_assert(offsetof(AreaRenderDescriptor, sourceWidth) == 48, "AreaRenderDescriptor layout");
static_assert(offsetof(AreaRenderDescriptor, sourceHeight) == 52, "AreaRenderDescriptor layout");
static_assert(offsetof(AreaRenderDescriptor, textureScaleX) == 56, "AreaRenderDescriptor layout");
static_assert(offsetof(AreaRenderDescriptor, textureScaleY) == 64, "AreaRenderDescriptor layout");
static_assert(offsetof(AreaRenderDescriptor, factor1) == 72, "AreaRenderDescriptor layout");
static_assert(offsetof(AreaRenderDescriptor, factor2) == 76, "AreaRenderDescriptor layout");
static_assert(offsetof(AreaRenderDescriptor, opacity) == 80, "AreaRenderDescriptor layout");
static_assert(offsetof(AreaRenderDescriptor, gamma) == 84, "AreaRenderDescriptor layout");
static_assert(offsetof(AreaRenderDescriptor, redExponent) == 88, "AreaRenderDescriptor layout");
static_assert(offsetof(AreaRenderDescriptor, greenExponent) == 92, "AreaRenderDescriptor layout");
static_assert(offsetof(AreaRenderDescriptor, blueExponent) == 96, "AreaRenderDescriptor layout");
static_assert(offsetof(AreaRenderDescriptor, saturation) == 100, "AreaRenderDescriptor layout");
static_assert(offsetof(AreaRenderDescriptor, contrast) == 104, "AreaRenderDescriptor layout");
static_assert(offsetof(AreaRenderDescriptor, bright) == 108, "AreaRenderDescriptor layout");
static_assert(offsetof(AreaRenderDescriptor, whiteLevel) == 112, "AreaRenderDescriptor layout");
static_assert(offsetof(AreaRenderDescriptor, blackLevel) == 116, "AreaRenderDescriptor layout");
static_assert(offsetof(AreaRenderDescriptor, agentId) == 120, "AreaRenderDescriptor layout");
static_assert(offsetof(AreaRenderDescriptor, fillColor) == 124, "AreaRenderDescriptor layout");
