/*
 * Samples a sensor's points from a rendered frame on the GPU and hands the colours to the device
 * bindings. sampleLocked looks up the sensor by id and runs sample, then passes the colours to the
 * editor view and the auto-mapping screen. sample packs the point positions into a float texture
 * and draws one fragment per point into a small framebuffer with a program shared across the
 * process. It reads the result back as BGRA bytes and publishes them by a swap under m_mutex.
 * sendBindings, on the sender's thread, copies the bindings, colours and black hold under that
 * mutex, then calls each ready controller outside it.
 */
#include "pixMapDevices/pixelmapping.h"

#include "pixMapDevices/pixeldevicecontroller.h"
#include "pixMapDevices/automapscreen.h"
#include "pixMapDevices/pixelmappingview.h"
#include "primitives/sensor.h"
#include "project.h"
#include "utils/glloader.h"
#include "utils/glshader.h"
#include "utils/workcontext.h"

#include <QDebug>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>

#ifndef GL_R32F
// The internal-format enum for one 32-bit float channel, for GL headers that do not define it.
#define GL_R32F 0x822E
#endif
#ifndef GL_MIRRORED_REPEAT
#define GL_MIRRORED_REPEAT 0x8370
#endif

namespace {

// The sensor types the sampling program knows (6, a Gaussian, is offered
// by no sensor parameter).
constexpr int LastSensorType = 6;

// One program for every record, made in the first context that asks and
// kept for the life of the process (the share group keeps it valid).
struct SamplingProgram
{
    // Null until ensureProgram first runs. Once set it is never replaced, even when it is not
    // usable.
    GLShader *shader = nullptr;
    // This and the following fields are uniform locations, -1 until looked up.
    GLint inputData = -1;
    GLint inputTexture = -1;
    GLint sensorType = -1;
    GLint sensorSize = -1;
    GLint nodes = -1;
    GLint inputSizeX = -1;
    GLint inputSizeY = -1;
    GLint renderSizeX = -1;
    GLint renderSizeY = -1;
};

SamplingProgram &samplingProgram()
{
    static SamplingProgram program;
    return program;
}

bool ensureProgram()
{
    SamplingProgram &p = samplingProgram();
    // A program built before, usable or not, is not rebuilt, so a compile failure lasts for the
    // rest of the process and is logged only once.
    if (p.shader)
        return p.shader->isUsable();
    p.shader = new GLShader;
    p.shader->compileFiles(QStringLiteral(":/GLSL/sensorCalc.vert"), QStringLiteral(":/GLSL/sensorCalc.frag"));
    if (!p.shader->isUsable())
        qDebug() << "Sensor's calc a shader compile or link is failed:" << p.shader->log();
    p.shader->bind();
    p.inputData = p.shader->uniformLocation("inputData");
    p.inputTexture = p.shader->uniformLocation("inputTexture");
    p.sensorType = p.shader->uniformLocation("sensorType");
    p.sensorSize = p.shader->uniformLocation("sensorSize");
    p.nodes = p.shader->uniformLocation("nodes");
    p.inputSizeX = p.shader->uniformLocation("inputSizeX");
    p.inputSizeY = p.shader->uniformLocation("inputSizeY");
    p.renderSizeX = p.shader->uniformLocation("renderSizeX");
    p.renderSizeY = p.shader->uniformLocation("renderSizeY");
    p.shader->release();
    return p.shader->isUsable();
}

bool glUsable()
{
    // GL work needs both a current context and loaded function pointers; if either is missing,
    // every GL step here is skipped.
    return QOpenGLContext::currentContext() && glFunctionsLoaded();
}

} // namespace

PixelMapping::PixelMapping(int sensorId, bool cameraMapped)
    : sensorId(sensorId)
    , cameraMapped(cameraMapped)
{
}

PixelMapping::~PixelMapping()
{
    // The node texture is deleted only when a context is current.
    if (QOpenGLContext::currentContext() && m_nodeTexture)
        glDeleteTextures(1, &m_nodeTexture);
    m_result.reset();
}

bool PixelMapping::initGLresources()
{
    if (!glUsable())
        return false;
    // The program is ensured before the node texture is renewed. The texture is renewed even when
    // the program is unusable, and the result is true only when both are usable.
    const bool programUsable = ensureProgram();
    // Dropping the old name makes ensureNodeTexture generate a fresh texture in the current
    // context.
    if (m_nodeTexture) {
        glDeleteTextures(1, &m_nodeTexture);
        m_nodeTexture = 0;
    }
    return ensureNodeTexture() && programUsable;
}

bool PixelMapping::ensureNodeTexture()
{
    if (m_nodeTexture)
        return true;
    glGenTextures(1, &m_nodeTexture);
    glBindTexture(GL_TEXTURE_2D, m_nodeTexture);
    // Nearest filtering and clamping make each texel read back exactly as stored, so a position is
    // never blended with its neighbour.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    return m_nodeTexture != 0;
}

void PixelMapping::sampleLocked(WorkContext *context, QOpenGLFramebufferObject *frame)
{
    Project *project = context ? context->project : nullptr;
    // A missing id, or a primitive that is not a Sensor, returns early: the colours stay as they
    // were and the editor is not updated.
    auto *sensor = project ? qobject_cast<Sensor *>(project->primitives.value(sensorId)) : nullptr;
    if (!sensor)
        return;
    // sample returns true without drawing when the sensor has no points, so that case also keeps
    // the old colours.
    if (!sample(sensor, frame)) {
        // Nothing reaches the fixtures from a pass that did not run.
        QMutexLocker lock(&m_mutex);
        m_colours.clear();
    }
    // The editor receives the colours after a failure as well, and they are empty then.
    handColoursToEditor();
}

void PixelMapping::handColoursToEditor()
{
    if (view)
        view->setColours(colours());
    if (automapScreen)
        automapScreen->setPointColours(colours());
}

bool PixelMapping::sample(Sensor *sensor, QOpenGLFramebufferObject *frame)
{
    const int n = sensor->samplePoints().size();
    if (n == 0)
        return true;
    // Points fill rows of RowLength. With R standing for RowLength, n = 2R + 1 points give width R
    // and rows 3; fewer than R points give width n and one row.
    const int width = qMin(n, RowLength);
    const int rows = (n + RowLength - 1) / RowLength;
    if (!canSample(sensor, frame, width, rows))
        return false;
    fillNodes(sensor, width, rows);
    glBindTexture(GL_TEXTURE_2D, m_nodeTexture);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    // The unpack state is pushed and set to its defaults, so the float array is read as tightly
    // packed rows whatever state the caller left.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    // The texture is width by 2 * rows single floats: each row of points takes two texture rows, x
    // above y.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R32F, width, 2 * rows, 0, GL_RED, GL_FLOAT, m_nodes.constData());
    glPopClientAttrib();
    glBindTexture(GL_TEXTURE_2D, 0);
    // ensureResult rebuilds the framebuffer only when the size changes.
    if (!ensureResult(width, rows)) {
        failPass(QStringLiteral("its result framebuffer of %1 x %2 cannot be made").arg(width).arg(rows));
        return false;
    }
    drawPass(sensor, frame, width, rows);
    {
        QMutexLocker lock(&m_mutex);
        // The freshly read buffer becomes the published colours and the old colours become the
        // next read buffer; the lock is held only for the swap.
        m_colours.swap(m_readBack);
    }
    // A successful pass re-enables failure logging, so the next failure is warned about again.
    m_failureLogged = false;
    return true;
}

bool PixelMapping::canSample(const Sensor *sensor, QOpenGLFramebufferObject *frame, int width, int rows)
{
    if (!glUsable()) {
        failPass(QStringLiteral("no GL context is current"));
        return false;
    }
    if (!ensureProgram()) {
        failPass(QStringLiteral("the sampling program is not usable"));
        return false;
    }
    if (!ensureNodeTexture()) {
        failPass(QStringLiteral("its node texture cannot be made"));
        return false;
    }
    // The frame must be a valid, non-empty 2D texture, because it is bound to GL_TEXTURE_2D below.
    if (!frame || !frame->isValid() || frame->texture() == 0 || frame->width() <= 0 || frame->height() <= 0
        || frame->format().textureTarget() != GL_TEXTURE_2D) {
        failPass(QStringLiteral("there is no rendered frame to sample"));
        return false;
    }
    const int type = sensor->sensorType();
    // Only types 0 .. LastSensorType are passed to the program.
    if (type < 0 || type > LastSensorType) {
        failPass(QStringLiteral("its sensor type %1 has no sampling").arg(type));
        return false;
    }
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    // Both the node texture (width by 2 * rows) and the result (width by rows) must fit
    // GL_MAX_TEXTURE_SIZE. The node texture's height is the larger of the two heights, so checking
    // it covers both.
    if (width > maxSize || 2 * rows > maxSize) {
        failPass(QStringLiteral("its %1 points do not fit a texture").arg(sensor->samplePoints().size()));
        return false;
    }
    return true;
}

void PixelMapping::failPass(const QString &why)
{
    // Only the first failure in a run is warned about; a successful sample clears the flag.
    if (m_failureLogged)
        return;
    m_failureLogged = true;
    qWarning().noquote() << QStringLiteral("Pixel mapping: sensor %1 is not sampled and sends nothing: %2")
                                .arg(sensorId)
                                .arg(why);
}

void PixelMapping::fillNodes(const Sensor *sensor, int width, int rows)
{
    const QVector<SensorPoint> &points = sensor->samplePoints();
    // The buffer is zero-filled first, so the unused tail of the last row holds position (0, 0).
    // Point i goes to pair i / R and column i % R, with x in texture row 2 * pair and y in row 2 *
    // pair + 1.
    m_nodes.resize(width * 2 * rows);
    m_nodes.fill(0.0f);
    float *nodes = m_nodes.data();
    for (int i = 0; i < points.size(); ++i) {
        const int pair = i / RowLength;
        const int column = i % RowLength;
        nodes[(2 * pair) * width + column] = float(points.at(i).position.x());
        nodes[(2 * pair + 1) * width + column] = float(points.at(i).position.y());
    }
}

bool PixelMapping::ensureResult(int width, int rows)
{
    const QSize size(width, rows);
    if (!m_result || m_result->size() != size) {
        m_result.reset();
        // The framebuffer has a colour texture only, with no depth or stencil attachment.
        m_result = std::make_unique<QOpenGLFramebufferObject>(size, QOpenGLFramebufferObject::NoAttachment,
                                                              GLenum(GL_TEXTURE_2D));
    }
    // m_resultSize is recorded even when the framebuffer turned out invalid.
    m_resultSize = size;
    return m_result->isValid();
}

void PixelMapping::drawPass(const Sensor *sensor, QOpenGLFramebufferObject *frame, int width, int rows)
{
    const SamplingProgram &p = samplingProgram();
    GLShader *shader = p.shader;
    shader->bind();
    // Texture unit 0 carries the node positions and unit 1 the rendered frame, matching the binds
    // below.
    shader->setUniformValue(p.inputData, GLint(0));
    shader->setUniformValue(p.inputTexture, GLint(1));
    shader->setUniformValue(p.sensorType, GLint(sensor->sensorType()));
    shader->setUniformValue(p.sensorSize, GLfloat(sensor->sensorSize()));
    shader->setUniformValue(p.nodes, GLfloat(sensor->samplePoints().size()));
    // The program receives the size of one frame texel in texture coordinates, for example 1/1920
    // for a frame 1920 wide.
    shader->setUniformValue(p.inputSizeX, GLfloat(1.0 / frame->width()));
    shader->setUniformValue(p.inputSizeY, GLfloat(1.0 / frame->height()));
    shader->setUniformValue(p.renderSizeX, GLint(width));
    shader->setUniformValue(p.renderSizeY, GLint(rows));

    m_result->bind();
    // What the pass changes beyond the framebuffer binding goes back as it
    // was, so the renderer that hands the frame keeps its own state.
    glPushAttrib(GL_ENABLE_BIT | GL_VIEWPORT_BIT | GL_TRANSFORM_BIT | GL_CURRENT_BIT);
    // All client state is pushed. Unbinding the array buffer makes the vertex and
    // texture-coordinate pointers below refer to client memory.
    glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
    glFunctions.glBindBuffer(GL_ARRAY_BUFFER, 0);
    glFunctions.glClientActiveTexture(GL_TEXTURE0);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    // The viewport matches the result, one fragment per point. Texel (c, r) comes from point r *
    // width + c, so m_readBack[i] is point i, and any entries past n belong to the zero-filled
    // tail.
    glViewport(0, 0, width, rows);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);

    glFunctions.glActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, m_nodeTexture);
    glFunctions.glActiveTexture(GL_TEXTURE1);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, frame->texture());
    // Sample points past the frame's edges reflect back into the picture.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_MIRRORED_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_MIRRORED_REPEAT);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_SCISSOR_TEST);

    const GLfloat halfWidth = GLfloat(width) / 2.0f;
    const GLfloat halfRows = GLfloat(rows) / 2.0f;
    const GLfloat vertices[] = {-halfWidth, -halfRows, halfWidth, -halfRows, halfWidth, halfRows, -halfWidth, halfRows};
    const GLfloat texCoords[] = {0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f};
    glVertexPointer(2, GL_FLOAT, 0, vertices);
    glTexCoordPointer(2, GL_FLOAT, 0, texCoords);
    glDrawArrays(GL_QUADS, 0, 4);

    // After drawing, the frame texture's wrap mode is set to clamp-to-edge, not restored to
    // whatever it had before.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glDisable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
    glFunctions.glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, 0);

    // With 4 bytes per pixel and an alignment of 4, rows are read back without padding.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    m_readBack.resize(width * rows);
    // On a little-endian host, BGRA byte order lands in each QRgb as 0xAARRGGBB.
    glReadPixels(0, 0, width, rows, GL_BGRA, GL_UNSIGNED_BYTE, m_readBack.data());

    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    // The state is restored in the reverse order it was pushed: client attributes, both matrices,
    // then server attributes.
    glPopClientAttrib();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
    shader->release();
}

void PixelMapping::sendBindings()
{
    QHash<uint, PixelMappingElement> snapshot;
    QVector<QRgb> colours;
    bool black = false;
    {
        // Nothing else under the record's lock: the controllers take their
        // own locks, and the GUI thread may hold those while it reads the
        // bindings.
        QMutexLocker lock(&m_mutex);
        snapshot = m_bindings;
        colours = m_colours;
        black = m_heldBlack;
    }
    // Empty colours (a failed pass, or clearColours) mean no controller is called at all.
    if (colours.isEmpty())
        return;
    // While the black hold is on, the same number of opaque black colours goes out, so every bound
    // LED is sent black.
    if (black)
        colours.fill(qRgba(0, 0, 0, 255));
    for (const PixelMappingElement &element : qAsConst(snapshot)) {
        PixelDeviceController *controller = element.controller;
        // A binding without a controller is skipped, and isReady is asked for each element every
        // pass.
        if (controller && controller->isReady(element))
            controller->sendPixels(colours, element);
    }
}

QHash<uint, PixelMappingElement> PixelMapping::bindings() const
{
    QMutexLocker lock(&m_mutex);
    return m_bindings;
}

int PixelMapping::bindingCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_bindings.size();
}

bool PixelMapping::hasBinding(uint key) const
{
    QMutexLocker lock(&m_mutex);
    return m_bindings.contains(key);
}

PixelMappingElement PixelMapping::binding(uint key) const
{
    QMutexLocker lock(&m_mutex);
    return m_bindings.value(key);
}

void PixelMapping::storeBinding(const PixelMappingElement &element)
{
    QMutexLocker lock(&m_mutex);
    // Bindings are keyed by the element's qHash, so storing an element with the same hash replaces
    // the earlier binding.
    m_bindings.insert(qHash(element), element);
}

void PixelMapping::removeBinding(uint key)
{
    QMutexLocker lock(&m_mutex);
    m_bindings.remove(key);
}

int PixelMapping::removeBindingsOf(const PixelDeviceController *controller)
{
    QMutexLocker lock(&m_mutex);
    int removed = 0;
    for (auto it = m_bindings.begin(); it != m_bindings.end();) {
        if (it->controller == controller) {
            // erase returns the next iterator, so the loop neither skips an entry nor touches an
            // erased one.
            it = m_bindings.erase(it);
            ++removed;
        } else {
            ++it;
        }
    }
    return removed;
}

void PixelMapping::replaceBindings(const QHash<uint, PixelMappingElement> &bindings)
{
    QMutexLocker lock(&m_mutex);
    m_bindings = bindings;
}

QList<PixelMappingElement> PixelMapping::elementsAt(int sensorPixel) const
{
    QList<PixelMappingElement> found;
    QMutexLocker lock(&m_mutex);
    for (const PixelMappingElement &element : qAsConst(m_bindings)) {
        // This is a linear scan over every binding, checking whether the sensor pixel is in the
        // element's pixel list.
        if (element.pixels.contains(sensorPixel))
            found.append(element);
    }
    return found;
}

void PixelMapping::setHeldBlack(bool on)
{
    QMutexLocker lock(&m_mutex);
    m_heldBlack = on;
}

bool PixelMapping::isHeldBlack() const
{
    QMutexLocker lock(&m_mutex);
    return m_heldBlack;
}

QVector<QRgb> PixelMapping::colours() const
{
    QMutexLocker lock(&m_mutex);
    return m_colours;
}

void PixelMapping::clearColours()
{
    QMutexLocker lock(&m_mutex);
    // Until a sample succeeds again, sendBindings sends nothing.
    m_colours.clear();
}
