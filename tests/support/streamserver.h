#pragma once

#include <QProcess>
#include <QString>

namespace orbeltest {

// A live MPEG transport stream of one solid colour, 64 x 48 at 25 frames a
// second with a key frame every 5, that ffmpeg sends over UDP to 127.0.0.1
// until the server goes.
class StreamServer
{
public:
    StreamServer() = default;
    ~StreamServer();

    // colour: an ffmpeg colour name ("red", "0x00ff00").
    bool start(const QString &colour);
    // The location a player opens to receive it.
    QString mrl() const;
    quint16 port() const { return m_port; }

private:
    QProcess m_ffmpeg;
    quint16 m_port = 0;
};

} // namespace orbeltest
