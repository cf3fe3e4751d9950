#pragma once

#include "primitives/sensor.h"
#include "project.h"
#include "utils/workcontext.h"

#include <QImage>
#include <QOpenGLFramebufferObject>
#include <QPointF>
#include <QRgb>

#include <memory>

namespace orbeltest {

// What a sensor of the type and size should read at point (normalised frame
// coordinates, y upwards) from a frame whose pixels are given with row 0 at
// the bottom, as GL reads them: nearest texels, mirrored past the edges,
// every channel averaged over the reads. Worked out here on the CPU, apart
// from the shader, for points that do not lie on a texel border.
QRgb expectedSensorColour(const QImage &frame, QPointF point, int type, double size);

// Whether two colours differ by at most tolerance in every channel.
bool coloursNear(QRgb a, QRgb b, int tolerance = 1);
QString colourText(QRgb colour);

// A framebuffer of the current context holding the picture (row 0 at the
// bottom), drawn with nearest filtering, and the pixels read back from it.
struct PictureFrame
{
    explicit PictureFrame(const QImage &picture);
    std::unique_ptr<QOpenGLFramebufferObject> framebuffer;
    QImage pixels;
};

// Seeded noise of every channel, alpha included.
QImage noisePicture(QSize size, quint32 seed);

// The point a quarter texel past the texel (x, y) of a frame: every read of
// every sensor type then lands inside a texel.
QPointF quarterPast(int x, int y, QSize frame);

// A sensor whose points, type and size the test sets directly.
class ProbeSensor : public Sensor
{
public:
    explicit ProbeSensor(WorkContext *context);

    int sensorType() const override { return type; }
    float sensorSize() const override { return size; }
    void setPoints(const QVector<QPointF> &points);

    int type = 0;
    float size = 0;
};

// A document holding one probe sensor.
struct ProbeProject
{
    ProbeProject();
    ~ProbeProject();

    WorkContext context;
    Project project;
    ProbeSensor *sensor = nullptr;
};

} // namespace orbeltest
