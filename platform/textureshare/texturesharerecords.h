#pragma once

#include <QtGlobal>

#include <cstddef>

// Fixed records in shared memory between the programs that share textures.
// Every field has a fixed width and a fixed offset (the 64-bit fields sit on
// 8-byte offsets), so that 32-bit and 64-bit programs read the same bytes.
// Everything in them comes from another process and is checked before use.
namespace textureshare {

constexpr quint32 RegistryMagic = 0x4F545852; // "RXTO" in memory
constexpr quint32 FrameMagic = 0x4F545846;    // "FXTO" in memory
constexpr quint32 RecordVersion = 1;
// Pixels are 8-bit RGBA, rows top-down, no padding between rows.
constexpr quint32 FormatRGBA8TopDown = 1;

constexpr int MaxSenders = 64;
// A sender name is at most 255 bytes of local 8-bit text and a NUL.
constexpr int NameBytes = 256;
constexpr int MaxNameLength = NameBytes - 1;
// Bounds of a shared frame: what a sender may announce and a receiver accepts.
constexpr quint32 MaxSide = 16384;
constexpr quint64 MaxFrameBytes = quint64(512) * 1024 * 1024;

struct RegistryHeader
{
    quint32 magic;
    quint32 version;
    quint32 slotCount;
    // Numbers the frame segments; a sender takes the next one each time it
    // (re)allocates its segment, so a receiver sees that it must re-attach.
    quint32 nextGeneration;
    quint32 reserved[4];
};
static_assert(sizeof(RegistryHeader) == 32, "registry header layout");

// One sender: its name and frame size, the frame segment it writes (by
// generation) and the process that owns it (a slot whose owner is gone is
// stale and read as free).
struct SenderSlot
{
    char name[NameBytes];
    quint32 used;
    quint32 width;
    quint32 height;
    quint32 generation;
    qint32 ownerPid;
    quint32 reserved0;
    quint64 ownerStart;
    quint32 reserved[4];
};
static_assert(offsetof(SenderSlot, used) == 256, "sender slot layout");
static_assert(offsetof(SenderSlot, generation) == 268, "sender slot layout");
static_assert(offsetof(SenderSlot, ownerStart) == 280, "sender slot layout");
static_assert(sizeof(SenderSlot) == 304, "sender slot layout");

constexpr int RegistryBytes = int(sizeof(RegistryHeader)) + MaxSenders * int(sizeof(SenderSlot));

// The head of a frame segment; the pixels follow it.
struct FrameHeader
{
    quint32 magic;
    quint32 headerSize;
    quint32 width;
    quint32 height;
    quint32 format;
    quint32 frameCount;
    qint32 ownerPid;
    quint32 reserved0;
    quint64 ownerStart;
    quint32 reserved[6];
};
static_assert(offsetof(FrameHeader, ownerStart) == 32, "frame header layout");
static_assert(sizeof(FrameHeader) == 64, "frame header layout");

} // namespace textureshare
