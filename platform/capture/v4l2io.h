#pragma once

#include <QString>
#include <QStringList>

#include <memory>

// The calls the capture device listing makes on Video4Linux device nodes.
// The system's version opens the nodes under /dev; tests answer the same
// calls with devices of their own.
class V4l2Io
{
public:
    virtual ~V4l2Io() = default;
    // The video device nodes ("/dev/video0", ...), in the order of their numbers.
    virtual QStringList deviceNodes() = 0;
    // A descriptor, or -1 when the node cannot be opened.
    virtual int open(const QString &node) = 0;
    // 0, or -1 with errno set, as ioctl(2) answers.
    virtual int ioctl(int fd, unsigned long request, void *argument) = 0;
    virtual void close(int fd) = 0;
};

std::unique_ptr<V4l2Io> createSystemV4l2Io();
