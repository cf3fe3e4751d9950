/*
 * Draws the parts of a slice with OpenGL: the textured mesh of an area with its colour controls,
 * masks and overlays; the wire grid over it; vector and image masks; edge-blend ramps; the
 * depth-camera mask with its filter passes; and the adjusting pattern in blend zones. Every
 * BaseRender uses one process-wide SharedState. initializeOpenGL loads the GL functions and builds
 * the grid index buffers once. compiledProgram compiles each shader program on its first use and
 * caches its uniform locations. The drawing methods push the client attributes they change and,
 * where they alter it, set the usual alpha blend function again afterwards.
 */
#include "baserender.h"

#include "adjustingpattern.h"
#include "utils/boundedinteger.h"
#include "utils/glloader.h"
#include "utils/glshader.h"

#include <QDebug>
#include <QOpenGLFramebufferObject>

#include <cmath>
#include <cstring>

BaseRender::MaskObjectPainter *BaseRender::maskObjectPainter = nullptr;

namespace {

// The largest side of an adjusting pattern's picture: what a texture holds.
constexpr double MaxPatternSide = 16384;

// Uniform locations, looked up once per program at the shared set-up.
struct AreaUniforms
{
    GLint inputTexture = -1, hasInputTexture = -1, fillColor = -1;
    GLint outMaskTexture = -1, inMaskTexture = -1, outOverlayTexture = -1, inOverlayTexture = -1;
    GLint hasOutMask = -1, hasInMask = -1, hasOutOverlay = -1, hasInOverlay = -1;
    GLint inputRealWidth = -1, inputRealHeight = -1, widthInput = -1, heightInput = -1;
    GLint gammaR = -1, gammaG = -1, gammaB = -1;
    GLint saturation = -1, opacity = -1, contrast = -1, bright = -1, whiteL = -1, blackL = -1;
};

struct ImgMaskUniforms
{
    GLint maskTransform = -1, inputTexture = -1, contrast = -1, bright = -1, threshold = -1;
};

struct MaskUniforms
{
    GLint alphaMode = -1, smooth = -1;
};

struct BlendUniforms
{
    GLint gamma = -1, corr = -1, curvature = -1;
};

struct KinectUniforms
{
    GLint inputTexture = -1, maskTransform = -1, mode = -1, flipX = -1;
    GLint levelNear = -1, levelFar = -1, levelCenter = -1, iteration = -1;
};

constexpr int KinectWidth = 640;
constexpr int KinectHeight = 480;

struct SharedState
{
    // Set by buildSharedState. Until then compiledProgram compiles nothing and returns the still
    // null program.
    bool built = false;
    GLShader *programs[BaseRender::ProgramCount] = {};
    // A program is compiled at most once, even when it does not link.
    bool compiled[BaseRender::ProgramCount] = {};
    // Filled by lookUpUniforms when RenderArea compiles. The locations stay -1 until then.
    AreaUniforms area;
    // The slice program without its colour controls, and its uniforms.
    GLShader *plainArea = nullptr;
    AreaUniforms plainAreaUniforms;
    ImgMaskUniforms imgMask;
    MaskUniforms mask;
    BlendUniforms blend;
    KinectUniforms kinect;
    // One element buffer for each quality 0..2, built for 4, 16 and 64 segments. gridCounts holds
    // how many indices of each the grid draws.
    GLuint gridBuffers[3] = {0, 0, 0};
    int gridCounts[3] = {0, 0, 0};
    // Two 640 x 480 targets that the depth-mask passes draw into in turn. They are made together
    // with the KinectMask program.
    GLuint kinectTextures[2] = {0, 0};
    GLuint kinectFramebuffers[2] = {0, 0};
};

SharedState &shared()
{
    // A function-local static: one state for the whole process, whichever BaseRender or context
    // asks. The GL names it holds belong to the share group that created them.
    static SharedState state;
    return state;
}

// Indexed by Program, so the order must follow the enum. Each name selects the pair
// ":/GLSL/<name>.vert" and ".frag".
const char *const programNames[BaseRender::ProgramCount] = {
    "renderArea", "renderImgMask", "renderMask", "renderBlend", "kinectMask",
};

const char *const linkFailures[BaseRender::ProgramCount] = {
    "Area shader link is failed:", "Image mask shader link is failed:", "Mask shader link is failed:",
    "Blending shader link is failed:", "kinectMask shader link is failed:",
};

// The braces fill AreaUniforms in declaration order, so this list and the struct's fields must
// stay in the same order.
AreaUniforms areaUniforms(const GLShader *p)
{
    const auto at = [p](const char *name) { return p->uniformLocation(name); };
    return {at("inputTexture"),     at("hasInputTexture"), at("fillColor"),     at("outMaskTexture"),
            at("inMaskTexture"),    at("outOverlayTexture"), at("inOverlayTexture"), at("hasOutMask"),
            at("hasInMask"),        at("hasOutOverlay"),   at("hasInOverlay"),  at("_inputRealWidth"),
            at("_inputRealHeight"), at("_widthInput"),     at("_heightInput"),  at("_gammaR"),
            at("_gammaG"),          at("_gammaB"),         at("_saturation"),   at("_opacity"),
            at("_contrast"),        at("_bright"),         at("_whiteL"),       at("_blackL")};
}

// Called while p is bound.
void lookUpUniforms(BaseRender::Program which, GLShader *p)
{
    SharedState &s = shared();
    const auto at = [p](const char *name) { return p->uniformLocation(name); };
    switch (which) {
    case BaseRender::RenderArea:
        s.area = areaUniforms(p);
        break;
    case BaseRender::RenderImgMask:
        s.imgMask = {at("maskTransform"), at("inputTexture"), at("contrast"), at("bright"), at("threshold")};
        break;
    case BaseRender::RenderMask:
        s.mask = {at("_alphaMode"), at("_smooth")};
        break;
    case BaseRender::RenderBlend:
        s.blend = {at("_gamma"), at("_corr"), at("_curvature")};
        break;
    case BaseRender::KinectMask:
        s.kinect = {at("inputTexture"), at("maskTransform"), at("mode"),        at("flipX"),
                    at("levelNear"),    at("levelFar"),      at("levelCenter"), at("iteration")};
        break;
    // ProgramCount names no program; it is listed so that the switch covers every enumerator.
    case BaseRender::ProgramCount:
        break;
    }
}

// Copies a field of an opaque record from a byte offset; memcpy allows any alignment.
template<typename T>
T fieldAt(const void *record, int offset)
{
    T value;
    std::memcpy(&value, static_cast<const char *>(record) + offset, sizeof value);
    return value;
}

// Points into the record itself, so the record must stay alive while the pointer is used.
const GLfloat *matrixAt(const void *record, int offset)
{
    return reinterpret_cast<const GLfloat *>(static_cast<const char *>(record) + offset);
}

// Buffer offsets for the client array pointers of a bound buffer.
const void *bufferOffset(int bytes)
{
    // While a buffer is bound, the array pointer arguments are byte offsets into that buffer.
    return reinterpret_cast<const void *>(static_cast<quintptr>(bytes));
}

void bindTextureUnit(int unit, GLuint texture)
{
    // Fixed-function texturing is switched on per unit, so the unit is selected before the enable
    // and the bind.
    glFunctions.glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
}

// Controls that leave every colour as it is, judged on the values the
// program receives: most slices of a show, and a power, a mix and a curve
// per fragment saved for each of them.
bool hasNeutralControls(const AreaRenderDescriptor &d)
{
    // The tests use the same float values drawArea sends. For example, gamma 2 with a red exponent
    // of 0.5 gives 1 and counts as neutral. Black 0 with white 1 passes (a difference of 1), but
    // black 0.1 with white 1 (0.9) does not.
    return GLfloat(d.gamma * d.redExponent) == 1.0f && GLfloat(d.gamma * d.greenExponent) == 1.0f
           && GLfloat(d.gamma * d.blueExponent) == 1.0f && d.saturation == 1.0f && d.contrast == 0.0f
           && d.bright == 0.0f && !(d.whiteLevel - d.blackLevel < 1.0f);
}

void unbindTextureUnit(int unit)
{
    glFunctions.glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
}

int strideOf(int quality)
{
    // Quality 0, 1 and 2 draw every 1st, 2nd and 8th grid line. There is no bounds check; the
    // callers keep quality within 0..2.
    static const int strides[3] = {1, 2, 8};
    return strides[quality];
}

// The unit quad of the depth-mask passes, positions and texture coordinates
// alike.
const GLfloat kinectPassQuad[] = {1, 0, 1, 1, 0, 1, 0, 0};

} // namespace

BaseRender::BaseRender(QObject *parent) : QObject(parent) {}

void BaseRender::setSize(int width, int height)
{
    m_width = width;
    m_height = height;
}

void BaseRender::initializeOpenGL()
{
    m_initialized = true;
    // Only the first instance to initialise builds the shared state, and it needs a current
    // context.
    if (!shared().built)
        buildSharedState(m_useExt);
}

std::unique_ptr<QOpenGLFramebufferObject> BaseRender::makeFramebuffer(QSize size)
{
    // No depth or stencil attachment. The colour texture gets linear filtering and edge clamping,
    // so sampling it later is smooth and never wraps.
    auto fbo = std::make_unique<QOpenGLFramebufferObject>(size, QOpenGLFramebufferObject::NoAttachment,
                                                          GLenum(GL_TEXTURE_2D));
    glBindTexture(GL_TEXTURE_2D, fbo->texture());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    return fbo;
}

GLShader *BaseRender::program(Program which)
{
    // The range check protects the array indexing in compiledProgram.
    return which >= 0 && which < ProgramCount ? compiledProgram(which) : nullptr;
}

void BaseRender::compileDeferredPrograms()
{
    // Compiles every program not yet tried, so that later first draws do not pay for it.
    for (int i = 0; i < ProgramCount; ++i)
        compiledProgram(Program(i));
}

// Compiling the programs is the largest GL cost of the set-up, and the
// window's first frame (an empty project until the start loads one) needs
// none of them: each is compiled by the first draw that needs it, unless
// compileDeferredPrograms came first.
GLShader *BaseRender::compiledProgram(Program which)
{
    SharedState &s = shared();
    // Before the set-up this returns null. After the first attempt it returns what was stored:
    // null for a failed depth-mask program, and the program itself for the others, even if it did
    // not link.
    if (!s.built || s.compiled[which])
        return s.programs[which];
    // Marked before compiling, so a failing program is not tried again on every draw.
    s.compiled[which] = true;

    auto *p = new GLShader;
    const QString base = QStringLiteral(":/GLSL/") + QLatin1String(programNames[which]);
    p->compileFiles(base + QStringLiteral(".vert"), base + QStringLiteral(".frag"));
    if (!p->isUsable())
        qDebug() << linkFailures[which] << p->log();
    // Only the depth-mask program is deleted on failure. Its callers then see null and skip the
    // depth mask.
    if (which == KinectMask && !p->isUsable()) {
        delete p;
        return nullptr;
    }
    s.programs[which] = p;
    p->bind();
    lookUpUniforms(which, p);
    p->release();
    // The work buffers and the plain slice program depend on the program just compiled, so they
    // are built once, together with it.
    if (which == KinectMask)
        buildKinectBuffers();
    if (which == RenderArea)
        buildPlainAreaProgram();
    // The next user may be another context of the share group: it sees
    // the program only once this context's commands have gone out.
    glFlush();
    return p;
}

void BaseRender::buildSharedState(bool useExt)
{
    SharedState &s = shared();
    // The GL entry points must be loaded before any glFunctions call, including those in
    // buildGridIndices below.
    loadGLFunctions(useExt);
    s.built = true;

    buildGridIndices(0, 4);
    buildGridIndices(1, 16);
    buildGridIndices(2, 64);
}

// The slice program's own sources, built again without the colour
// controls; without it every slice takes the full program.
void BaseRender::buildPlainAreaProgram()
{
    SharedState &s = shared();
    const GLShader *full = s.programs[RenderArea];
    if (!full || !full->isUsable())
        return;
    auto *p = new GLShader;
    // The same sources as the full program, with COLOUR_CONTROLS defined as 0 in front of the
    // fragment source. If this fails to link, plainArea stays null and drawArea keeps the full
    // program.
    const QByteArray fragment = QByteArrayLiteral("#define COLOUR_CONTROLS 0\n") + full->fragmentSource();
    p->compileSources(full->vertexSource().constData(), fragment.constData());
    if (!p->isUsable()) {
        qDebug() << linkFailures[RenderArea] << p->log();
        delete p;
        return;
    }
    s.plainArea = p;
    s.plainAreaUniforms = areaUniforms(p);
}

void BaseRender::buildKinectBuffers()
{
    SharedState &s = shared();
    GLint previous = 0;
    // Attaching each texture requires binding its framebuffer, so the caller's binding is saved
    // and restored at the end.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    for (int i = 0; i < 2; ++i) {
        glGenTextures(1, &s.kinectTextures[i]);
        glBindTexture(GL_TEXTURE_2D, s.kinectTextures[i]);
        // Storage is allocated without data: 8-bit RGBA at the fixed work size.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, KinectWidth, KinectHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glFunctions.glGenFramebuffers(1, &s.kinectFramebuffers[i]);
        glFunctions.glBindFramebuffer(GL_FRAMEBUFFER, s.kinectFramebuffers[i]);
        glFunctions.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s.kinectTextures[i],
                                           0);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glFunctions.glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
}

// Builds one continuous line strip over an (n+1) x (n+1) vertex grid, numbered row * (n + 1) +
// column: every stride-th row first, then every stride-th column. Example with n = 4 and stride 1:
// the rows give 0..4, 9..5, 10..14, 19..15, 20..24. The columns then run 24, 19, 14, 9, 4, then
// 3..23, and so on, ending at vertex 0. That makes 50 indices in all.
QVector<quint32> BaseRender::gridLineIndices(int quality, int segments)
{
    QVector<quint32> indices;
    // Any quality outside 0..2, or fewer than one segment, gives an empty list.
    if (quality < 0 || quality > 2 || segments < 1)
        return indices;
    const int n = segments;
    const int stride = strideOf(quality);
    const auto vertex = [n](int row, int column) { return quint32(row * (n + 1) + column); };

    // Rows, snaking: each drawn row, then down the side where it ended to
    // the next drawn row.
    bool leftToRight = true;
    for (int row = 0; row <= n; row += stride) {
        for (int c = 0; c <= n; ++c)
            indices << vertex(row, leftToRight ? c : n - c);
        const int side = leftToRight ? n : 0;
        // With a stride above 1, the strip walks down the side through the skipped rows, so each
        // jump follows the grid's edge. For example, stride 2 adds vertex (1, n) between rows 0
        // and 2.
        for (int r = row + 1; r < row + stride && r < n; ++r)
            indices << vertex(r, side);
        leftToRight = !leftToRight;
    }
    // Columns, from where the rows ended, snaking back to vertex 0.
    const int lastRow = n;
    bool upwards = true;
    // After the last row leftToRight has flipped once more: true means the last row ran right to
    // left and ended at column 0. The columns start there and move towards the other side by the
    // stride.
    int startColumn = leftToRight ? 0 : n; // the rows' end
    const int step = startColumn == n ? -stride : stride;
    for (int column = startColumn; column >= 0 && column <= n; column += step) {
        for (int r = 0; r <= n; ++r)
            indices << vertex(upwards ? lastRow - r : r, column);
        const int side = upwards ? 0 : lastRow;
        for (int k = 1; k < stride; ++k) {
            const int c = column + (step > 0 ? k : -k);
            if (c < 0 || c > n)
                break;
            indices << vertex(side, c);
        }
        upwards = !upwards;
    }
    return indices;
}

void BaseRender::buildGridIndices(int quality, int segments)
{
    if (quality < 0 || quality > 2)
        return;
    SharedState &s = shared();
    const QVector<quint32> indices = gridLineIndices(quality, segments);
    // Room for the whole grid, as the outline of any stride would need.
    QVector<quint32> storage((segments + 1) * (segments + 1) * 2, 0);
    std::copy(indices.cbegin(), indices.cend(), storage.begin());

    // Building again replaces the quality's existing buffer.
    if (s.gridBuffers[quality])
        glFunctions.glDeleteBuffers(1, &s.gridBuffers[quality]);
    glFunctions.glGenBuffers(1, &s.gridBuffers[quality]);
    glFunctions.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, s.gridBuffers[quality]);
    glFunctions.glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(storage.size() * sizeof(quint32)),
                             storage.constData(), GL_STREAM_DRAW);
    glFunctions.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    s.gridCounts[quality] = indices.size();
}

GLuint BaseRender::gridIndexBuffer(int quality)
{
    // Returns 0 for a quality out of range or not built; drawGrid then draws nothing.
    return quality >= 0 && quality <= 2 ? shared().gridBuffers[quality] : 0;
}

int BaseRender::gridIndexCount(int quality)
{
    return quality >= 0 && quality <= 2 ? shared().gridCounts[quality] : 0;
}

void BaseRender::drawMesh(const AreaRenderDescriptor &d)
{
    // Without both buffers the offsets below would be read as client
    // memory at address zero.
    if (!d.mesh.indexBuffer || !d.mesh.vertexBuffer || d.mesh.indexCount <= 0)
        return;
    // The client state is pushed and popped, so the arrays enabled here do not leak into later
    // draws.
    glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    if (d.inputTexture)
        bindTextureUnit(0, d.inputTexture);
    glFunctions.glBindBuffer(GL_ARRAY_BUFFER, d.mesh.vertexBuffer);
    // Vertices are 16-byte records: two floats of position at byte 0 and two of texture
    // coordinates at byte 8.
    glVertexPointer(2, GL_FLOAT, 16, bufferOffset(0));
    glTexCoordPointer(2, GL_FLOAT, 16, bufferOffset(8));
    glFunctions.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, d.mesh.indexBuffer);
    // The indices are 32-bit unsigned and drawn as one triangle strip.
    glDrawElements(GL_TRIANGLE_STRIP, d.mesh.indexCount, GL_UNSIGNED_INT, nullptr);
    glFunctions.glBindBuffer(GL_ARRAY_BUFFER, 0);
    glFunctions.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    if (d.inputTexture)
        unbindTextureUnit(0);
    glPopClientAttrib();
}

void BaseRender::drawArea(const AreaRenderDescriptor &d)
{
    SharedState &s = shared();
    GLShader *full = compiledProgram(RenderArea);
    // The reduced program is used only when this renderer allows it, it was built and the slice's
    // controls are neutral. Otherwise the full program is used.
    const bool plain = full && m_skipNeutralControls && s.plainArea && hasNeutralControls(d);
    GLShader *p = plain ? s.plainArea : full;
    if (!p)
        return;
    // Uniform locations differ between programs, so the set must match the program chosen.
    const AreaUniforms &u = plain ? s.plainAreaUniforms : s.area;
    p->bind();
    p->setUniformValue(u.inputTexture, GLint(0));
    p->setUniformValue(u.hasInputTexture, GLint(d.inputTexture ? 1 : 0));
    if (!d.inputTexture) {
        // fillColor is packed as ARGB. Example: 0x80FF0000 gives red 1, green 0, blue 0 and alpha
        // 128/255, about 0.5.
        const quint32 c = d.fillColor;
        p->setUniformValue(u.fillColor, GLfloat(((c >> 16) & 0xff) / 255.0), GLfloat(((c >> 8) & 0xff) / 255.0),
                           GLfloat((c & 0xff) / 255.0), GLfloat(((c >> 24) & 0xff) / 255.0));
        glFunctions.glActiveTexture(GL_TEXTURE0);
        glDisable(GL_TEXTURE_2D);
    }

    // Masks are flagged 2 when smooth and 1 otherwise; overlays are always flagged 1. Each flag is
    // 0 when its texture is absent.
    const GLint maskMode = m_smoothMasks ? 2 : 1;
    const struct
    {
        GLuint texture;
        GLint sampler;
        GLint flag;
        GLint flagValue;
    } units[4] = {
        {d.outputMaskTexture, u.outMaskTexture, u.hasOutMask, maskMode},
        {d.inputMaskTexture, u.inMaskTexture, u.hasInMask, maskMode},
        {d.outputOverlayTexture, u.outOverlayTexture, u.hasOutOverlay, 1},
        {d.inputOverlayTexture, u.inOverlayTexture, u.hasInOverlay, 1},
    };
    for (int i = 0; i < 4; ++i) {
        // The four samplers use units 1..4 in table order, since unit 0 holds the input texture.
        p->setUniformValue(units[i].sampler, GLint(i + 1));
        p->setUniformValue(units[i].flag, units[i].texture ? units[i].flagValue : GLint(0));
    }
    p->setUniformValue(u.inputRealWidth, d.textureScaleX);
    p->setUniformValue(u.inputRealHeight, d.textureScaleY);
    p->setUniformValue(u.widthInput, GLfloat(m_width));
    p->setUniformValue(u.heightInput, GLfloat(m_height));
    // Each channel's exponent is the global gamma times the channel's own, e.g. 2.2 x 1.0 = 2.2.
    p->setUniformValue(u.gammaR, GLfloat(d.gamma * d.redExponent));
    p->setUniformValue(u.gammaG, GLfloat(d.gamma * d.greenExponent));
    p->setUniformValue(u.gammaB, GLfloat(d.gamma * d.blueExponent));
    p->setUniformValue(u.saturation, d.saturation);
    p->setUniformValue(u.opacity, d.opacity);
    p->setUniformValue(u.contrast, d.contrast);
    p->setUniformValue(u.bright, d.bright);
    p->setUniformValue(u.whiteL, d.whiteLevel);
    p->setUniformValue(u.blackL, d.blackLevel);

    for (int i = 0; i < 4; ++i) {
        if (units[i].texture)
            bindTextureUnit(i + 1, units[i].texture);
    }
    glFunctions.glActiveTexture(GL_TEXTURE0);
    drawMesh(d);
    // The mask units are unbound after the draw, so later draws find no stale mask textures.
    for (int i = 0; i < 4; ++i) {
        if (units[i].texture)
            unbindTextureUnit(i + 1);
    }
    glFunctions.glActiveTexture(GL_TEXTURE0);
    p->release();
}

void BaseRender::drawGrid(const AreaRenderDescriptor &d)
{
    const int quality = d.mesh.quality;
    // Needs a quality within 0..2 whose grid was built, and the mesh's vertex buffer, because the
    // positions are read as offsets into it.
    if (quality < 0 || quality > 2 || !gridIndexBuffer(quality) || !d.mesh.vertexBuffer)
        return;
    glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
    glEnableClientState(GL_VERTEX_ARRAY);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_LINE_SMOOTH);
    glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    // The grid is drawn as white, smoothed 1.5 px lines. The width, hint, smoothing and polygon
    // mode are set back to the values below afterwards.
    glLineWidth(1.5f);
    glColor4f(1, 1, 1, 1);
    glFunctions.glBindBuffer(GL_ARRAY_BUFFER, d.mesh.vertexBuffer);
    glVertexPointer(2, GL_FLOAT, 16, bufferOffset(0));
    glFunctions.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gridIndexBuffer(quality));
    // The grid indices address vertices as row * (segments + 1) + column. The mesh's vertex buffer
    // must therefore hold them in that order for the chosen quality.
    glDrawElements(GL_LINE_STRIP, gridIndexCount(quality), GL_UNSIGNED_INT, nullptr);
    glFunctions.glBindBuffer(GL_ARRAY_BUFFER, 0);
    glFunctions.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glLineWidth(1.0f);
    glHint(GL_LINE_SMOOTH_HINT, GL_DONT_CARE);
    glDisable(GL_LINE_SMOOTH);
    glDisableClientState(GL_VERTEX_ARRAY);
    glPopClientAttrib();
}

void BaseRender::drawVectorMask(const MaskMeshRecord &record, bool inputSide, bool alphaMode)
{
    SharedState &s = shared();
    GLShader *p = compiledProgram(RenderMask);
    if (!p)
        return;
    const GLuint buffer = inputSide ? record.inputBuffer : record.outputBuffer;
    const int bytes = inputSide ? record.inputVertexBytes : record.outputVertexBytes;

    glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    p->bind();
    p->setUniformValue(s.mask.smooth, record.smooth);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    p->setUniformValue(s.mask.alphaMode, GLint(alphaMode ? 1 : 0));
    // In alpha mode the destination colour is kept and the destination alpha is multiplied by the
    // source alpha. Without alpha mode the current blend function is used.
    if (alphaMode)
        glFunctions.glBlendFuncSeparate(GL_ZERO, GL_ONE, GL_DST_ALPHA, GL_ZERO);
    if (buffer && bytes > 0) {
        glFunctions.glBindBuffer(GL_ARRAY_BUFFER, buffer);
        // Vertices are 12-byte records: two floats of position and one texture coordinate at byte
        // 8. Example: 480 bytes give 40 vertices, which is 10 quads.
        glVertexPointer(2, GL_FLOAT, 12, bufferOffset(0));
        glTexCoordPointer(1, GL_FLOAT, 12, bufferOffset(8));
        glDrawArrays(GL_QUADS, 0, bytes / 12);
        glFunctions.glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
    p->release();
    // Sets the usual source-alpha blend function again for later draws.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glPopClientAttrib();
}

void BaseRender::drawEdgeBlend(const QPolygonF zones[4], const AreaBlendRecord &record, bool mirrorVertically)
{
    SharedState &s = shared();
    GLShader *p = compiledProgram(RenderBlend);
    if (!p)
        return;
    static const GLfloat colours[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1};

    glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glDisable(GL_TEXTURE_2D);
    p->bind();
    p->setUniformValue(s.blend.gamma, record.gamma);
    p->setUniformValue(s.blend.corr, record.centerOffset);
    p->setUniformValue(s.blend.curvature, record.curvature);
    // The same blend as the vector mask in alpha mode: colour kept, destination alpha multiplied
    // by the source alpha.
    glFunctions.glBlendFuncSeparate(GL_ZERO, GL_ONE, GL_DST_ALPHA, GL_ZERO);
    glColorPointer(4, GL_FLOAT, 0, colours);
    for (int i = 0; i < 4; ++i) {
        const QPolygonF &zone = zones[i];
        // A zone with fewer than four points is skipped; only the first four points of a zone are
        // used.
        if (zone.size() < 4)
            continue;
        GLfloat points[8];
        for (int k = 0; k < 4; ++k) {
            points[2 * k] = GLfloat(zone[k].x());
            // Mirroring flips y in unit space, so 0.2 becomes 0.8.
            points[2 * k + 1] = GLfloat(mirrorVertically ? 1.0 - zone[k].y() : zone[k].y());
        }
        glVertexPointer(2, GL_FLOAT, 0, points);
        glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    }
    p->release();
    glPopClientAttrib();
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void BaseRender::drawImageMask(const void *record)
{
    SharedState &s = shared();
    GLShader *p = compiledProgram(RenderImgMask);
    if (!p || !record)
        return;
    static const GLfloat quad[] = {1, 1, 1, 0, 0, 0, 0, 1};

    glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    p->bind();
    // The record is read by byte offset: the texture name at 8, the matrix at 32, then contrast,
    // threshold and bright at 96, 100 and 104.
    p->setUniformMatrix4(s.imgMask.maskTransform, matrixAt(record, 32));
    p->setUniformValue(s.imgMask.inputTexture, GLint(0));
    p->setUniformValue(s.imgMask.contrast, fieldAt<float>(record, 96));
    p->setUniformValue(s.imgMask.threshold, fieldAt<float>(record, 100));
    p->setUniformValue(s.imgMask.bright, fieldAt<float>(record, 104));
    bindTextureUnit(0, fieldAt<quint32>(record, 8));
    glVertexPointer(2, GL_FLOAT, 0, quad);
    glTexCoordPointer(2, GL_FLOAT, 0, quad);
    glDrawArrays(GL_QUADS, 0, 4);
    p->release();
    unbindTextureUnit(0);
    glPopClientAttrib();
}

GLuint BaseRender::kinectWorkTexture(int index)
{
    // The work buffers come with the depth-mask program.
    compiledProgram(KinectMask);
    return index == 0 || index == 1 ? shared().kinectTextures[index] : 0;
}

// One filter pass of the depth mask into work framebuffer target; the caller
// has set up the pass state.
GLuint BaseRender::runKinectPass(int iteration, GLuint input, int target)
{
    SharedState &s = shared();
    // The callers check the program first, and drawKinectMask binds it before any pass runs.
    s.programs[KinectMask]->setUniformValue(s.kinect.iteration, GLint(iteration));
    glFunctions.glBindFramebuffer(GL_FRAMEBUFFER, s.kinectFramebuffers[target]);
    glBindTexture(GL_TEXTURE_2D, input);
    glDrawArrays(GL_QUADS, 0, 4);
    // Returns the target's texture, so the next pass can read it as its input.
    return s.kinectTextures[target];
}

namespace {

// Saves what the depth-mask filter passes change and sets them up for the
// 640 x 480 work buffers; the destructor puts everything back.
class KinectPassScope
{
public:
    KinectPassScope()
    {
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &m_framebuffer);
        glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
        // The pushed attributes cover the viewport and the enables; the projection and model-view
        // matrices are pushed separately below.
        glPushAttrib(GL_VIEWPORT_BIT | GL_ENABLE_BIT);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        glOrtho(0, KinectWidth, 0, KinectHeight, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        // The unit quad is scaled to fill the 640 x 480 target.
        glScalef(KinectWidth, KinectHeight, 1);
        glViewport(0, 0, KinectWidth, KinectHeight);
        glDisable(GL_BLEND);
        glFunctions.glActiveTexture(GL_TEXTURE0);
        glEnable(GL_TEXTURE_2D);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glVertexPointer(2, GL_FLOAT, 0, kinectPassQuad);
        glTexCoordPointer(2, GL_FLOAT, 0, kinectPassQuad);
    }
    ~KinectPassScope()
    {
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
        glPopAttrib();
        glPopClientAttrib();
        glEnable(GL_BLEND);
        // The framebuffer saved by the constructor is bound again.
        glFunctions.glBindFramebuffer(GL_FRAMEBUFFER, GLuint(m_framebuffer));
    }

private:
    GLint m_framebuffer = 0;
};

} // namespace

GLuint BaseRender::kinectMedianPasses(GLuint input)
{
    if (!compiledProgram(KinectMask))
        return input;
    KinectPassScope scope;
    // Three passes that alternate between the work targets, 0, then 1, then 0. The result is in
    // work texture 0.
    runKinectPass(0, input, 0);
    runKinectPass(888, shared().kinectTextures[0], 1);
    return runKinectPass(889, shared().kinectTextures[1], 0);
}

GLuint BaseRender::kinectBlurPasses(GLuint input, int passes)
{
    SharedState &s = shared();
    if (!compiledProgram(KinectMask) || passes <= 0)
        return input;
    KinectPassScope scope;
    GLuint current = input;
    // After the median passes the input already is work texture 0, so the copy pass is skipped.
    // Any other input is first drawn into texture 0.
    if (input != s.kinectTextures[0])
        current = runKinectPass(0, input, 0);
    int target = 1;
    // Targets alternate 1, 0, 1, and so on. With 3 passes: 0 to 1, 1 to 0, 0 to 1, returning
    // texture 1.
    for (int i = 1; i <= passes; ++i) {
        current = runKinectPass(i, current, target);
        target = 1 - target;
    }
    return current;
}

void BaseRender::drawKinectMask(bool onMesh, bool mirroredQuad, const void *record, const MeshBufferInfo &mesh)
{
    SharedState &s = shared();
    GLShader *p = compiledProgram(KinectMask);
    if (!p || !record)
        return;
    // The flag byte sits at byte 30: bit 0 turns on the median passes, bit 1 sets flipX and bit 2
    // sets mode.
    const quint8 flags = fieldAt<quint8>(record, 30);
    const KinectUniforms &u = s.kinect;
    p->bind();
    p->setUniformValue(u.inputTexture, GLint(0));
    p->setUniformMatrix4(u.maskTransform, matrixAt(record, 32));
    p->setUniformValue(u.mode, GLint((flags & 4) ? 1 : 0));
    p->setUniformValue(u.flipX, GLint((flags & 2) ? 1 : 0));
    p->setUniformValue(u.levelNear, fieldAt<float>(record, 108));
    p->setUniformValue(u.levelFar, fieldAt<float>(record, 112));
    p->setUniformValue(u.levelCenter, fieldAt<float>(record, 116));
    // The final draw receives iteration -1, or 1000 if any filter pass ran.
    p->setUniformValue(u.iteration, GLint(-1));
    GLuint texture = fieldAt<quint32>(record, 8);
    if (flags & 1) {
        texture = kinectMedianPasses(texture);
        p->setUniformValue(u.iteration, GLint(1000));
    }
    // A signed pass count at byte 120; zero or less skips the blur.
    const qint32 blur = fieldAt<qint32>(record, 120);
    if (blur > 0) {
        texture = kinectBlurPasses(texture, blur);
        p->setUniformValue(u.iteration, GLint(1000));
    }

    if (onMesh) {
        // A descriptor carrying only the mesh and the filtered texture, so drawMesh draws the mask
        // over the slice's mesh.
        AreaRenderDescriptor d;
        d.mesh.indexCount = mesh.indexCount;
        d.mesh.vertexBytes = mesh.vertexBytes;
        d.mesh.indexBuffer = mesh.indexBuffer;
        d.mesh.vertexBuffer = mesh.vertexBuffer;
        d.inputTexture = texture;
        drawMesh(d);
    } else {
        static const GLfloat plainPositions[] = {1, 1, 1, 0, 0, 0, 0, 1};
        glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        bindTextureUnit(0, texture);
        // With mirroredQuad, kinectPassQuad serves as the positions as well; otherwise the other
        // table does. The texture coordinates are the same either way.
        glVertexPointer(2, GL_FLOAT, 0, mirroredQuad ? kinectPassQuad : plainPositions);
        glTexCoordPointer(2, GL_FLOAT, 0, kinectPassQuad);
        glDrawArrays(GL_QUADS, 0, 4);
        unbindTextureUnit(0);
        glPopClientAttrib();
    }
    p->release();
}

// For each zone, renders a fresh pattern texture sized to the zone's on-screen sides, draws it
// over the zone and deletes it again.
void BaseRender::drawAdjustingPattern(const QPolygonF zones[4])
{
    static const GLfloat texCoords[4][8] = {
        {1, 1, 0, 1, 0, 0, 1, 0},
        {1, 0, 1, 1, 0, 1, 0, 0},
        {0, 0, 1, 0, 1, 1, 0, 1},
        {0, 1, 0, 0, 1, 0, 1, 1},
    };
    const auto pixels = [this](const QPointF &a, const QPointF &b) {
        // The length of an edge in window pixels. Example: (0, 0) to (0.1, 0) at a width of 1920
        // gives 192.
        return std::hypot((a.x() - b.x()) * m_width, (a.y() - b.y()) * m_height);
    };

    glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    // Blending is off, so the pattern fully covers what lies under it.
    glDisable(GL_BLEND);
    glFunctions.glActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    for (int i = 0; i < 4; ++i) {
        const QPolygonF &zone = zones[i];
        if (zone.size() < 4)
            continue;
        // For zones 1 and 3 the picture's width comes from edge 1–2 and its height from edge 0–1;
        // for zones 0 and 2 it is the other way round.
        const bool across = i == 1 || i == 3;
        const double first = across ? pixels(zone[1], zone[2]) : pixels(zone[0], zone[1]);
        const double second = across ? pixels(zone[0], zone[1]) : pixels(zone[1], zone[2]);
        // Blend widths come from the file or OSC: a zone may measure anything,
        // and its picture is never larger than a texture can be.
        const auto side = [](double pixels) { return boundedInteger<int>(std::min(pixels, MaxPatternSide)); };
        // Zones 0 and 1 use one phase and zones 2 and 3 the other. Each texture lives only for
        // this draw and is deleted below.
        const GLuint texture = makeAdjustingPatternTexture(side(first), side(second), i < 2);
        GLfloat points[8];
        for (int k = 0; k < 4; ++k) {
            points[2 * k] = GLfloat(zone[k].x());
            points[2 * k + 1] = GLfloat(zone[k].y());
        }
        glBindTexture(GL_TEXTURE_2D, texture);
        glVertexPointer(2, GL_FLOAT, 0, points);
        glTexCoordPointer(2, GL_FLOAT, 0, texCoords[i]);
        glDrawArrays(GL_QUADS, 0, 4);
        glBindTexture(GL_TEXTURE_2D, 0);
        glDeleteTextures(1, &texture);
    }
    // Texturing and the arrays are switched off again before the pop.
    glDisable(GL_TEXTURE_2D);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glPopClientAttrib();
}
