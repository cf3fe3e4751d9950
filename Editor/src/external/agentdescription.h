#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstddef>

// The agent table: one named shared segment per agent key, through which
// every plug-in instance (an agent) tells the editor serving its project that
// it exists, what it is called, where it draws and how large its input frame
// is. The plug-in writes it (AgentDescriptionServer), the editor reads it
// (AgentDescriptionClient). Both programs compile these records, so the
// layout is fixed: little-endian 32-bit fields at fixed offsets, nothing
// pointer-sized.

// The agent's description as the plug-in publishes it: 168 bytes.
struct AgentInfo
{
    // The position name, 8-bit text (UTF-8) ended by a NUL inside the 128
    // bytes; readers never look past the 128 bytes.
    char name[128];
    qint32 viewportX;     // 128: left edge of the host's viewport
    qint32 viewportY;     // 132: bottom edge (GL window coordinates)
    qint32 viewportLastX; // 136: x + width - 1
    qint32 viewportLastY; // 140: y + height - 1
    qint32 textureWidth;  // 144: allocated size of the host's input texture
    qint32 textureHeight; // 148
    qint32 frameWidth;    // 152: the input frame inside that texture
    qint32 frameHeight;   // 156
    // 160: the publishing process, stamped by the server at each publication
    // (the caller's values are overwritten). A reader that finds the process
    // gone takes the slot for stale: a crashed plug-in leaves its slot in a
    // segment that outlives it. 0 = unknown (never taken for stale).
    qint32 ownerPid;
    quint32 ownerStart; // 164: low 32 bits of the process's start time

    // An agent that has not published anything: empty name, empty viewport,
    // unknown texture sizes.
    static AgentInfo empty();

    QString nameText() const;
    // Stores the name as UTF-8, cut to 127 bytes at a character boundary.
    void setName(const QString &text);

    int viewportWidth() const { return viewportLastX - viewportX + 1; }
    int viewportHeight() const { return viewportLastY - viewportY + 1; }
};

// One slot of the table: 176 bytes, slot i at 176 * i.
struct AgentSlot
{
    qint32 inUse;     // 0 free, 1 taken
    quint32 agentId;  // 4: unique among the agents of one table; never 0 or -1
    AgentInfo info;   // 8
};

static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "agent records are shared as little-endian bytes");
static_assert(sizeof(AgentInfo) == 168, "AgentInfo is a 168-byte record");
static_assert(offsetof(AgentInfo, viewportX) == 128, "AgentInfo layout");
static_assert(offsetof(AgentInfo, viewportY) == 132, "AgentInfo layout");
static_assert(offsetof(AgentInfo, viewportLastX) == 136, "AgentInfo layout");
static_assert(offsetof(AgentInfo, viewportLastY) == 140, "AgentInfo layout");
static_assert(offsetof(AgentInfo, textureWidth) == 144, "AgentInfo layout");
static_assert(offsetof(AgentInfo, textureHeight) == 148, "AgentInfo layout");
static_assert(offsetof(AgentInfo, frameWidth) == 152, "AgentInfo layout");
static_assert(offsetof(AgentInfo, frameHeight) == 156, "AgentInfo layout");
static_assert(offsetof(AgentInfo, ownerPid) == 160, "AgentInfo layout");
static_assert(offsetof(AgentInfo, ownerStart) == 164, "AgentInfo layout");
static_assert(sizeof(AgentSlot) == 176, "AgentSlot is a 176-byte record");
static_assert(offsetof(AgentSlot, agentId) == 4, "AgentSlot layout");
static_assert(offsetof(AgentSlot, info) == 8, "AgentSlot layout");

namespace agenttable {

constexpr int SlotCount = 32;
constexpr int TableBytes = SlotCount * int(sizeof(AgentSlot)); // 5632
static_assert(TableBytes == 5632, "the agent table is 5632 bytes");

// The shared-memory key of the table of an agent key.
QString tableKey(const QString &agentKey);

// An agent id names an agent only when it is neither 0 nor all bits set.
constexpr bool isAgentId(quint32 id) { return id != 0 && id != 0xFFFFFFFFu; }

// A fresh agent id for this process: a counter, never 0 or -1, mixed with
// the process id so that instances of different processes on one key differ.
quint32 newAgentId();

// Stamps the calling process into the info's owner fields.
void stampOwner(AgentInfo &info);
// False only when the info names an owner process that is gone.
bool ownerAlive(const AgentInfo &info);

} // namespace agenttable
