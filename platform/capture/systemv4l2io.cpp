/*
 * Implements the V4l2Io calls against the running system. Nodes are the /dev/video* entries in
 * numeric order, opened read-write, non-blocking and close-on-exec. Each ioctl is retried when a
 * signal interrupts it.
 */
#include "capture/v4l2io.h"

#include <QCollator>
#include <QDir>

#include <cerrno>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

class SystemV4l2Io : public V4l2Io
{
public:
    QStringList deviceNodes() override
    {
        // QDir::System is needed because device nodes are special files, which QDir::Files alone
        // does not list.
        QStringList names = QDir(QStringLiteral("/dev"))
                                .entryList({QStringLiteral("video*")}, QDir::System | QDir::Files | QDir::NoDotAndDotDot);
        // video10 comes after video9.
        QCollator numeric;
        numeric.setNumericMode(true);
        std::sort(names.begin(), names.end(), numeric);
        QStringList nodes;
        for (const QString &name : names)
            nodes << QStringLiteral("/dev/") + name;
        return nodes;
    }

    int open(const QString &node) override
    {
        // Non-blocking: listing never waits for a busy device.
        return ::open(QFile::encodeName(node).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    }

    int ioctl(int fd, unsigned long request, void *argument) override
    {
        int result;
        // An interrupted call fails with EINTR, so the loop repeats it until the driver gives a
        // real answer. errno stays as the last call left it.
        do {
            result = ::ioctl(fd, request, argument);
        } while (result == -1 && errno == EINTR);
        return result;
    }

    void close(int fd) override { ::close(fd); }
};

} // namespace

std::unique_ptr<V4l2Io> createSystemV4l2Io()
{
    return std::make_unique<SystemV4l2Io>();
}
