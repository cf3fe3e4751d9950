#pragma once

#include <QtGlobal>

#include <cstddef>

// A slice's edge-blend ramp settings, 296 bytes, carried whole in the agent's
// render-data packet. The zone flags and quads stay zero in the slice: the
// packer fills them in its own copy from the slice's blend zones. Packed to
// 4 bytes as on the 32-bit platform the layout comes from.
#pragma pack(push, 4)
struct AreaBlendRecord
{
    enum Zone { Top = 0, Right = 1, Bottom = 2, Left = 3 };

    qint32 zonePresent[4] = {0, 0, 0, 0}; // 0
    double zoneQuads[4][4][2] = {};       // 16: per zone four (x, y) points
    quint32 reserved1 = 0;                // 272
    qint32 reserved2 = 0;                 // 276
    float gamma = 0.0f;                   // 280
    float centerOffset = 0.0f;            // 284
    float curvature = 0.0f;               // 288
    qint32 adjustingPattern = 0;          // 292: non-zero shows the pattern
};
#pragma pack(pop)

static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "render records are shipped as little-endian bytes");
static_assert(sizeof(AreaBlendRecord) == 296, "AreaBlendRecord is a 296-byte record");
static_assert(offsetof(AreaBlendRecord, zoneQuads) == 16, "AreaBlendRecord layout");
static_assert(sizeof(AreaBlendRecord::zoneQuads[0]) == 64, "AreaBlendRecord zone quad");
static_assert(offsetof(AreaBlendRecord, reserved1) == 272, "AreaBlendRecord layout");
static_assert(offsetof(AreaBlendRecord, reserved2) == 276, "AreaBlendRecord layout");
static_assert(offsetof(AreaBlendRecord, gamma) == 280, "AreaBlendRecord layout");
static_assert(offsetof(AreaBlendRecord, centerOffset) == 284, "AreaBlendRecord layout");
static_assert(offsetof(AreaBlendRecord, curvature) == 288, "AreaBlendRecord layout");
static_assert(offsetof(AreaBlendRecord, adjustingPattern) == 292, "AreaBlendRecord layout");
