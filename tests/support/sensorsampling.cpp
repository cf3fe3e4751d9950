/*
 * Works out on the CPU what the GPU sensor sampling should produce, and builds the inputs for
 * comparing the two. expectedSensorColour averages the texels a sensor of a given type and size
 * reads, with mirrored wrapping at the edges. PictureFrame uploads a picture into a framebuffer
 * and reads the pixels back, so the reference is computed from exactly what GL holds. ProbeSensor
 * and ProbeProject give a sensor, stored in a project the fixture owns, whose type, size and
 * points the test sets directly.
 */
#include "sensorsampling.h"

#include "glreadback.h"
#include "glrendertarget.h"

#include <QRandomGenerator>

#include <cmath>

namespace orbeltest {

namespace {

int mirroredTexel(double coordinate, int size)
{
    // Folds the coordinate into [0, 2) and reflects the part above 1, which gives a mirrored
    // repeat: 1.25 gives 0.75, and -0.25 gives 1.75, then 0.25. The clamp maps m = 1.0 to the last
    // texel.
    double m = coordinate - 2.0 * std::floor(coordinate / 2.0);
    if (m > 1.0)
        m = 2.0 - m;
    return qBound(0, int(std::floor(m * size)), size - 1);
}

} // namespace

QRgb expectedSensorColour(const QImage &frame, QPointF point, int type, double size)
{
    const int w = frame.width();
    const int h = frame.height();
    const double dx = 1.0 / w;
    const double dy = 1.0 / h;
    QVector<QPointF> offsets;
    // Whole steps from -size up to size inclusive: size 2 gives -2, -1, 0, 1, 2; size 0 gives only
    // 0.
    const auto steps = [size] {
        QVector<double> list;
        for (double k = -size; k < size + 1.0; k += 1.0)
            list << k;
        return list;
    }();
    // Offsets are in texels. Type 0 reads one point, 1 a square grid ((2n+1)² reads), 2 a row, 3 a
    // column, 4 two diagonals and 5 a cross. In 4 and 5 the centre is added once per line, so it
    // is averaged in twice. Any other type yields 0.
    switch (type) {
    case 0:
        offsets << QPointF();
        break;
    case 1:
        for (double k : steps)
            for (double m : steps)
                offsets << QPointF(k * dx, m * dy);
        break;
    case 2:
        for (double k : steps)
            offsets << QPointF(k * dx, 0);
        break;
    case 3:
        for (double m : steps)
            offsets << QPointF(0, m * dy);
        break;
    case 4:
        for (double k : steps)
            offsets << QPointF(k * dx, k * dx) << QPointF(-k * dx, k * dx);
        break;
    case 5:
        for (double k : steps)
            offsets << QPointF(k * dx, 0) << QPointF(0, k * dx);
        break;
    default:
        return 0;
    }
    double sum[4] = {0, 0, 0, 0};
    for (const QPointF &offset : qAsConst(offsets)) {
        const QPointF p = point + offset;
        const QColor c = frame.pixelColor(mirroredTexel(p.x(), w), mirroredTexel(p.y(), h));
        sum[0] += c.red();
        sum[1] += c.green();
        sum[2] += c.blue();
        sum[3] += c.alpha();
    }
    // Each channel is the mean over all reads, rounded to the nearest integer.
    const auto channel = [&](int i) { return int(std::lround(sum[i] / offsets.size())); };
    return qRgba(channel(0), channel(1), channel(2), channel(3));
}

bool coloursNear(QRgb a, QRgb b, int tolerance)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
        && std::abs(qBlue(a) - qBlue(b)) <= tolerance && std::abs(qAlpha(a) - qAlpha(b)) <= tolerance;
}

QString colourText(QRgb colour)
{
    return QStringLiteral("(%1, %2, %3, %4)").arg(qRed(colour)).arg(qGreen(colour)).arg(qBlue(colour)).arg(qAlpha(colour));
}

PictureFrame::PictureFrame(const QImage &picture)
{
    QOpenGLFramebufferObjectFormat format;
    // Eight bits per channel, so the read-back pixels have the picture's precision.
    format.setInternalTextureFormat(GL_RGBA8);
    framebuffer = std::make_unique<QOpenGLFramebufferObject>(picture.size(), format);
    // With nearest filtering, identity matrices and blending off, the quad copies each texel into
    // one framebuffer pixel unchanged. The texture is deleted afterwards because the framebuffer
    // holds the copy.
    const GLuint texture = uploadTexture(picture, GL_NEAREST);
    framebuffer->bind();
    glViewport(0, 0, picture.width(), picture.height());
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    glColor4f(1, 1, 1, 1);
    drawClipQuad();
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    framebuffer->release();
    glDeleteTextures(1, &texture);
    pixels = readTexture(framebuffer->texture(), picture.size());
}

QImage noisePicture(QSize size, quint32 seed)
{
    QRandomGenerator random(seed);
    // Every channel, alpha included, takes its bits from the generator's 32-bit value, so the same
    // seed always gives the same picture.
    QImage image(size, QImage::Format_RGBA8888);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, random.generate());
    return image;
}

QPointF quarterPast(int x, int y, QSize frame)
{
    // For example, texel (3, 0) of a 64×48 frame gives (3.25/64, 0.25/48).
    return QPointF((x + 0.25) / frame.width(), (y + 0.25) / frame.height());
}

ProbeSensor::ProbeSensor(WorkContext *context)
    : Sensor(context, 4)
{
    category = CategorySensor;
    objectType = ObjectLineSensor;
}

void ProbeSensor::setPoints(const QVector<QPointF> &points)
{
    // Only the positions are set; every other field of a sample point keeps the value it was
    // constructed with.
    m_samplePoints.resize(points.size());
    for (int i = 0; i < points.size(); ++i)
        m_samplePoints[i].position = points.at(i);
}

ProbeProject::ProbeProject()
    : project(&context, QString())
{
    // The context must point at the project before the sensor is built with it.
    context.project = &project;
    sensor = new ProbeSensor(&context);
    project.primitives.insert(sensor->id(), sensor);
}

ProbeProject::~ProbeProject()
{
    // The sensor leaves the primitives before it is deleted, so the project, which is destroyed
    // after this body runs, holds no pointer to it.
    project.primitives.remove(sensor->id());
    delete sensor;
}

} // namespace orbeltest
