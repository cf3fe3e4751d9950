#pragma once

#include "pixMapDevices/pixelscanresult.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QThread>
#include <QVector>

#include <atomic>

class AutomapScreen;
class PixelDeviceController;

// Where the scan reads its pictures and settings: the auto-mapping screen.
class ScanPictureSource
{
public:
    virtual ~ScanPictureSource() = default;
    // The newest picture into picture and its frame number; -1 when there
    // is none.
    virtual int grabFrame(QImage *picture) = 0;
    virtual int testLevel() const = 0;
    virtual int threshold() const = 0;
    virtual float sensibility() const = 0;
    virtual int latency() const = 0;
};

// One camera scan on its own thread: lights every element of the
// controllers in turn to find the 8 x 8 blocks of the picture it covers,
// then every LED of each found element to find its position inside those
// blocks. A stop request ends it at its next check; the outputs are always
// released and complete() always emitted.
class AutoPixelMappingProcess : public QThread
{
    Q_OBJECT

public:
    // The longest wait for a new picture before the scan counts the camera
    // as gone and stops.
    static constexpr int PictureTimeoutMs = 5000;

    AutoPixelMappingProcess(ScanPictureSource *screen, const QList<PixelDeviceController *> &controllers,
                            QObject *parent = nullptr);
    ~AutoPixelMappingProcess() override;

    void stop() { m_stop = true; }
    bool stopRequested() const { return m_stop; }
    // Read after complete().
    const QList<PixelScanResult> &results() const { return m_results; }
    // Why the scan ended early; empty after a whole scan or a stop request.
    QString failure() const { return m_failure; }

    static int tolerance(float sensibility);
    static float seedLevel(float sensibility);
    // Grey of a pixel's first three bytes in memory order.
    static int grey(const uchar *pixel);

    struct ScanCell
    {
        int x = 0;
        int y = 0;
        int offset = 0;
        int previous = -1;
        int next = -1;
        int up = -1;
        int down = -1;
        bool visited = false;
        double meanCube = 0;
        int meanGrey = 0;
        int maxGrey = 0;
    };
    struct ElementFootprint
    {
        PixelMappingElement element;
        QVector<ScanCell> cells;
    };

    // The 8 x 8 block grid of a picture: remainders of fewer than 8 columns
    // or rows belong to no block.
    static QVector<ScanCell> buildGrid(int width, int height, int bytesPerLine, int bytesPerPixel);

signals:
    void complete();

protected:
    void run() override;

private:
    bool waitFreshPicture(QImage *picture);
    bool takeGeometry(const QImage &picture);
    void prepareDifference(const QImage &picture);
    qint64 computeStatistics();
    QVector<ScanCell> growFootprint(int maxMean);
    QList<ElementFootprint> elementPass();
    void pixelPass(const QList<ElementFootprint> &footprints);
    QPoint pixelPosition(const ElementFootprint &footprint) const;
    QRgb scanColour() const;
    void pause() const;
    void fail(const QString &why);

    ScanPictureSource *m_screen;
    QList<PixelDeviceController *> m_controllers;
    std::atomic<bool> m_stop{false};
    int m_latency = 100;
    int m_tolerance = 20;
    float m_seedLevel = 0.2f;
    int m_width = 0;
    int m_height = 0;
    int m_bytesPerLine = 0;
    int m_bytesPerPixel = 0;
    QImage::Format m_format = QImage::Format_Invalid;
    QVector<ScanCell> m_cells;
    QByteArray m_current;
    QByteArray m_reference;
    int m_lastFrameNumber = -1;
    QList<PixelScanResult> m_results;
    QString m_failure;
};
