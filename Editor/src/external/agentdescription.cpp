/*
 * Helpers for the AgentInfo record and the agent table: a blank record, a fixed-size UTF-8 name, a
 * table key per agent key, fresh ids, and an owner stamp with its liveness check.
 */
#include "external/agentdescription.h"

#include "sharedmemory/processpresence.h"

#include <QAtomicInteger>

#include <cstring>

AgentInfo AgentInfo::empty()
{
    AgentInfo info;
    // memset clears padding and arrays as well; the six size and position fields then take -1
    // rather than zero.
    std::memset(&info, 0, sizeof info);
    info.viewportLastX = -1;
    info.viewportLastY = -1;
    info.textureWidth = -1;
    info.textureHeight = -1;
    info.frameWidth = -1;
    info.frameHeight = -1;
    return info;
}

QString AgentInfo::nameText() const
{
    const void *end = std::memchr(name, 0, sizeof name);
    // Without a zero byte, the whole array is the name.
    const int length = end ? int(static_cast<const char *>(end) - name) : int(sizeof name);
    return QString::fromUtf8(name, length);
}

void AgentInfo::setName(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    if (bytes.size() > int(sizeof name) - 1) {
        // One byte is kept for the terminating zero; a cut landing on a continuation byte
        // (10xxxxxx) steps back to that character's lead byte, dropping the character whole.
        int cut = int(sizeof name) - 1;
        // Never end inside a multi-byte sequence.
        while (cut > 0 && (uchar(bytes.at(cut)) & 0xC0) == 0x80)
            --cut;
        bytes.truncate(cut);
    }
    std::memset(name, 0, sizeof name);
    std::memcpy(name, bytes.constData(), size_t(bytes.size()));
}

namespace agenttable {

QString tableKey(const QString &agentKey)
{
    return QStringLiteral("KOB2_AGENTS_") + agentKey;
}

quint32 newAgentId()
{
    static QAtomicInteger<quint32> counter(0);
    for (;;) {
        // Repeats with the next counter value until isAgentId accepts the id.
        const quint32 id = (quint32(processpresence::ownPid()) << 12) ^ counter.fetchAndAddRelaxed(1) ^ 0x5A000000u;
        if (isAgentId(id))
            return id;
    }
}

void stampOwner(AgentInfo &info)
{
    info.ownerPid = processpresence::ownPid();
    info.ownerStart = processpresence::ownStart();
}

bool ownerAlive(const AgentInfo &info)
{
    // A zero owner pid counts as alive.
    return info.ownerPid == 0 || processpresence::isAlive(info.ownerPid, info.ownerStart);
}

} // namespace agenttable
