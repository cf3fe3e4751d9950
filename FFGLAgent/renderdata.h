#pragma once

#include "external/renderdatapacket.h"
#include "renderpacketreader.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QVector>
#include <QtGui/qopengl.h>

class DataStreamSupport;

// The render data an editor sends for one project id, received on the core
// thread and built into GL buffers and textures in the context that the core
// shares with the host. Two generations: the renderer draws the current one
// under the generation lock while the next packet is built into the other.
class RenderData : public QObject
{
public:
    enum ResourceType { VertexBuffer = 1, IndexBuffer = 2, Texture = 3 };

    struct GLResource
    {
        qint32 id = 0;       // the slice's position; 0 for the index arrays
        qint32 type = 0;     // ResourceType
        qint32 subIndex = 0; // which resource of the slice
        GLuint name = 0;
        qint32 size = 0;     // bytes, indices or texture width
        qint32 height = 0;
        GLenum format = 0;
        GLint internalFormat = 0;
        qint32 checksum = -1;

        // Unsigned throughout: sizes from the packet reach the top bits.
        quint64 key() const
        {
            return (quint64(quint32(id)) & 0xFFFFu) | ((quint64(quint32(type)) & 0xFu) << 16) |
                   ((quint64(quint32(subIndex)) & 0xFFu) << 20) | (quint64(quint32(size)) << 28);
        }
    };

    struct AreaEntry
    {
        AreaRenderRecord record;     // with GL names in place of blob indices
        QVector<QByteArray> masks;   // mask records, texture names at +8
        bool inputPass = false;
        bool outputPass = false;
    };

    struct Generation
    {
        QHash<quint64, GLResource> resources;
        QVector<AreaEntry> areas;
        RenderDataHeader header;     // only the first 132 bytes are taken
    };

    RenderData(const QString &projectId, QObject *parent);
    ~RenderData() override;

    void openStream();
    void closeStream();
    bool isStreamOpen() const { return m_stream != nullptr; }
    // One packet from the editor; a packet that is not whole is dropped.
    void recievedData(const QByteArray &packet);

    // Held by the renderer for a whole frame.
    QMutex &generationLock() { return m_lock; }
    const Generation &current() const { return m_generations[m_current]; }
    bool solo() const { return m_solo; }
    bool highlight() const { return m_highlight; }
    // Packets built so far, and packets dropped as bad.
    int packetsBuilt() const { return m_built; }
    int packetsDropped() const { return m_dropped; }

private:
    void parsePacket(const QByteArray &bytes, const RenderPacketReader::Packet &packet, bool rebuild);
    void buildArea(const QByteArray &bytes, const RenderPacketReader::Packet &packet, int position, bool rebuild,
                   QSet<quint64> *candidates);
    GLuint createOrUpdateResource(GLResource resource, const char *data, qint32 checksum, bool forced);
    void createGLResource(GLResource &resource, const char *data);
    void updateGLResource(GLResource &resource, const char *data);
    static void deleteGLResource(const GLResource &resource);
    void deleteGeneration(Generation &generation);

    const QString m_projectId;
    DataStreamSupport *m_stream = nullptr;
    Generation m_generations[2];
    int m_current = 0;
    int m_fill = 1;
    QMutex m_lock;
    bool m_solo = false;
    bool m_highlight = false;
    int m_built = 0;
    int m_dropped = 0;
};
