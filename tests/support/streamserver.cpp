/*
 * Starts ffmpeg streaming a solid colour as MPEG-2 in an MPEG transport stream over UDP to a free
 * local port. mrl returns the matching receive address, and the destructor kills the process.
 */
#include "streamserver.h"

#include "testsupport.h"

namespace orbeltest {

StreamServer::~StreamServer()
{
    if (m_ffmpeg.state() != QProcess::NotRunning) {
        m_ffmpeg.kill();
        m_ffmpeg.waitForFinished(10000);
    }
}

bool StreamServer::start(const QString &colour)
{
    m_port = freeUdpPort();
    m_ffmpeg.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_ffmpeg.setStandardOutputFile(QProcess::nullDevice());
    // -re paces 64×48 frames at 25 fps in real time; -g 5 puts a key frame every five frames;
    // pkt_size 1316 is seven 188-byte transport packets per datagram.
    m_ffmpeg.start(QStringLiteral("ffmpeg"),
                   {"-hide_banner", "-loglevel", "error", "-nostdin", "-re", "-f", "lavfi", "-i",
                    QStringLiteral("color=c=%1:s=64x48:r=25").arg(colour), "-c:v", "mpeg2video", "-q:v", "2", "-g",
                    "5", "-f", "mpegts", QStringLiteral("udp://127.0.0.1:%1?pkt_size=1316").arg(m_port)});
    return m_ffmpeg.waitForStarted(10000);
}

QString StreamServer::mrl() const
{
    return QStringLiteral("udp://@127.0.0.1:%1").arg(m_port);
}

} // namespace orbeltest
