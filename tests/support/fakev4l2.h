#pragma once

#include "capture/v4l2io.h"

#include <QByteArray>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>

namespace orbeltest {

// A Video4Linux device as the listing sees it through its ioctl calls.
struct FakeV4l2Device
{
    struct Size
    {
        // Discrete when maximum is empty; a range (step 1 when step is empty,
        // continuous) otherwise.
        QSize minimum;
        QSize maximum;
        QSize step;
        // Frame intervals as numerator / denominator pairs.
        QList<QPair<quint32, quint32>> intervals;
    };
    struct Format
    {
        QByteArray fourcc;
        QByteArray description;
        QList<Size> sizes;
    };

    QString node;
    QByteArray card;
    bool capture = true;
    bool opens = true;
    bool answersQueryCap = true;
    QList<Format> formats;
    QStringList inputs;
    // Empty: the current format cannot be read.
    QSize current;
    QByteArray currentFourcc = "YUYV";
    // The current frame interval; {0, 0} cannot be read.
    QPair<quint32, quint32> interval {1, 30};
};

// Devices answered from tables; every call is counted, every open closed.
class FakeV4l2 : public V4l2Io
{
public:
    explicit FakeV4l2(QList<FakeV4l2Device> devices);

    QStringList deviceNodes() override;
    int open(const QString &node) override;
    int ioctl(int fd, unsigned long request, void *argument) override;
    void close(int fd) override;

    int openDescriptors() const { return m_open.size(); }
    // Ioctls that wrote to the device (any setting); the listing makes none.
    int writes() const { return m_writes; }

    // A webcam with YUYV sizes 640 x 480 and 1280 x 720 and MJPG 1024 x 768.
    static FakeV4l2Device webcam(const QString &node, const QByteArray &card);
    // A capture card with a range of sizes and three inputs.
    static FakeV4l2Device captureCard(const QString &node, const QByteArray &card);

private:
    const FakeV4l2Device *deviceOf(int fd) const;

    QList<FakeV4l2Device> m_devices;
    QList<QPair<int, int>> m_open; // descriptor, device index
    int m_next = 100;
    int m_writes = 0;
};

// Makes the capture device listing see these devices until reset.
void useFakeCaptureDevices(const QList<FakeV4l2Device> &devices);
void useSystemCaptureDevices();

} // namespace orbeltest
