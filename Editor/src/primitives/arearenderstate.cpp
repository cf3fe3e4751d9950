// The colour and blend parameters of a slice and the two records the
// renderers draw it with: the render descriptor and the blend record.

#include "primitives/area.h"

#include "primitives/maskmesh.h"
#include "processors/parameter.h"
#include "project.h"
#include "sources/areasource.h"
#include "utils/workcontext.h"

#include <QMutexLocker>

#include <iterator>

// How one colour or blend parameter is made and where its value goes. The
// parameter is created at `created` and then set to `value`, so that a
// change notifies and writes the records as an edit would.
struct Area::ColorSpec
{
    // A pointer to the Area member that receives the created parameter.
    Parameter *Area::*member;
    const char *name;
    double created;
    double value;
    QVariant minimum;
    QVariant maximum;
    // Turns the parameter value into a field of renderDescriptor or blendRecord. Being a plain
    // function pointer, it accepts only lambdas without captures.
    void (*write)(Area &area, double value);
};

QList<Parameter *> Area::colorParameters() const
{
    const ColorParameterArray all = colorParameterArray();
    return QList<Parameter *>(all.begin(), all.end());
}

const Area::ColorSpec *Area::colorSpecs(int *count)
{
    // Gamma-like maxima are whole numbers, kept as such.
    static const ColorSpec specs[] = {
        {&Area::opacity, "Opacity", 0.0, 1.0, 0.0, 1.0,
         [](Area &a, double v) { a.applyOpacity(float(v)); }},
        {&Area::gamma, "Gamma", 0.0, 1.0, 0.3333, 3,
         [](Area &a, double v) { a.renderDescriptor.gamma = float(v); }},
        {&Area::redGamma, "Red 1/gamma", 0.0, 1.0, 0.3333, 3,
         [](Area &a, double v) { a.renderDescriptor.redExponent = float(1.0 / v); }},
        {&Area::greenGamma, "Green 1/gamma", 0.0, 1.0, 0.3333, 3,
         [](Area &a, double v) { a.renderDescriptor.greenExponent = float(1.0 / v); }},
        {&Area::blueGamma, "Blue 1/gamma", 0.0, 1.0, 0.3333, 3,
         [](Area &a, double v) { a.renderDescriptor.blueExponent = float(1.0 / v); }},
        {&Area::saturation, "Saturation", 0.0, 1.0, 0.0, 10,
         [](Area &a, double v) { a.renderDescriptor.saturation = float(v); }},
        {&Area::contrast, "Contrast", 0.0, 0.5, 0.0, 1.0,
         [](Area &a, double v) { a.renderDescriptor.contrast = float((v - 0.5) * 10.0); }},
        {&Area::bright, "Bright", 0.0, 0.5, 0.25, 0.75,
         [](Area &a, double v) { a.renderDescriptor.bright = float((v - 0.5) * 2.0); }},
        {&Area::whiteLevel, "White level", 0.0, 1.0, 0.0, 1.0,
         [](Area &a, double v) { a.renderDescriptor.whiteLevel = float(v); }},
        {&Area::blackLevel, "Black level", 0.0, 0.0, 0.0, 1.0,
         [](Area &a, double v) { a.renderDescriptor.blackLevel = float(v); }},
        {&Area::blendGamma, "Gamma", 2.0, 2.0, 1.0, 3.0,
         [](Area &a, double v) { a.blendRecord.gamma = float(v); }},
        {&Area::blendCurvature, "Curvature\\Power", 2.0, 2.0, 1.0, 3.0,
         [](Area &a, double v) { a.blendRecord.curvature = float(v); }},
        {&Area::blendCenterOffset, "Center offset", 0.5, 0.5, 0.0, 1.0,
         [](Area &a, double v) { a.blendRecord.centerOffset = float(v); }},
    };
    *count = int(std::size(specs));
    return specs;
}

// Finds the entry by member pointer and reports its minimum, maximum and neutral value. Returns
// false, leaving range untouched, for members not in the table.
bool Area::colorRange(Parameter *Area::*member, ColorRange *range)
{
    int count = 0;
    const ColorSpec *specs = colorSpecs(&count);
    for (int i = 0; i < count; ++i) {
        if (specs[i].member == member) {
            range->minimum = specs[i].minimum.toDouble();
            range->maximum = specs[i].maximum.toDouble();
            range->neutral = specs[i].value;
            return true;
        }
    }
    return false;
}

// Each parameter's callback captures this and the write function, then refreshes the slice after
// writing into its records.
void Area::initColorsParameter()
{
    int count = 0;
    const ColorSpec *specs = colorSpecs(&count);
    for (int i = 0; i < count; ++i) {
        const ColorSpec &spec = specs[i];
        const auto write = spec.write;
        auto *p = new Parameter(QString::fromLatin1(spec.name), Parameter::TYPE_DOUBLE, true, spec.created,
                                [this, write](const QVariant &v) {
                                    write(*this, v.toDouble());
                                    refresh();
                                });
        this->*spec.member = p;
        if (spec.member == &Area::blendCenterOffset) {
            p->groupStart = true;
            p->groupCaption = QStringLiteral("Blend adj.");
        }
        p->setMinimum(spec.minimum);
        p->setMaximum(spec.maximum);
        p->setDefaultValue(spec.value);
        // Setting the value after creation moves it away from created whenever the two differ. For
        // example, Gamma goes from 0 to 1 and Bright from 0 to 0.5, so write runs and fills the
        // records.
        p->setValue(spec.value);
    }
}

// The neutral values here equal what the write functions give for the table's neutral values. For
// example, exponent 1/1 = 1, contrast (0.5 - 0.5) * 10 = 0, and bright (0.5 - 0.5) * 2 = 0.
void Area::resetRenderState()
{
    AreaRenderDescriptor &d = renderDescriptor;
    d.mesh = MeshBufferInfo();
    d.mesh.quality = 1;
    d.reserved = 0;
    d.inputTexture = 0;
    d.outputMaskTexture = 0;
    d.inputMaskTexture = 0;
    d.outputOverlayTexture = 0;
    d.inputOverlayTexture = 0;
    d.factor1 = 1.0f;
    d.factor2 = 1.0f;
    d.opacity = 1.0f;
    d.redExponent = 1.0f;
    d.greenExponent = 1.0f;
    d.blueExponent = 1.0f;
    d.saturation = 1.0f;
    d.contrast = 0.0f;
    d.bright = 0.0f;
    d.whiteLevel = 1.0f;
    d.blackLevel = 0.0f;
    d.agentId = 0;
    d.fillColor = 0;
    // Gamma, texture target, source size and texture scales stay as they are.

    outMaskBuffer = 0;
    inMaskBuffer = 0;
    maskMeshRecord = MaskMeshRecord();

    // These match the neutral values of the three blend entries in colorSpecs: 2, 0.5 and 2.
    blendRecord.gamma = 2.0f;
    blendRecord.centerOffset = 0.5f;
    blendRecord.curvature = 2.0f;
    blendRecord.reserved2 = 0;
    blendRecord.adjustingPattern = 0;
}

// Non-playlist example: global 0.8 and value 0.5 give 0.4. Playlist example: a fade factor of 0.5,
// a playlist opacity of 1, global 1 and value 1 give 0.5. A hidden or suppressed playlist gives 0.
void Area::applyOpacity(float value)
{
    const Project *project = context()->project;
    const float global = project ? project->globalOpacity : 1.0f;
    // A slice without hideSlice counts as shown.
    const bool hidden = hideSlice && hideSlice->toBool();

    if (!m_source || m_source->type() != AreaSource::PLAYLIST) {
        renderDescriptor.opacity = global * (hidden ? 0.0f : value);
        return;
    }
    if (hidden || m_source->isSuppressed()) {
        renderDescriptor.opacity = 0.0f;
        return;
    }
    // Outside a fade an item's factor is 1; a playlist without a current
    // item fades as a whole.
    const AreaSource *shown = m_source->currentItem();
    if (!shown)
        shown = m_source;
    renderDescriptor.opacity = shown->fadeFactor() * m_source->opacity() * global * value;
}

// Without a source, the descriptor keeps its previous texture and size. A source that is not ready
// gets its GL set up in the canvas context under glMutex, and the slice is invalidated.
void Area::updateRenderState()
{
    if (!m_source)
        return;
    WorkContext *work = context();
    if (!m_source->isReady() && work->canvasContext) {
        work->toCanvasGLContext();
        QMutexLocker lock(work->glMutex);
        m_source->initGL(work->canvasContext);
        invalidate();
    }

    // Recomputed on every update so that global opacity and playlist fades take effect.
    applyOpacity(float(opacity->toDouble()));

    AreaRenderDescriptor &d = renderDescriptor;
    d.inputTexture = m_source->currentTexture();
    const QSize size = m_source->frameSize();
    d.sourceWidth = size.width();
    d.sourceHeight = size.height();
    d.textureScaleX = 1.0;
    d.textureScaleY = 1.0;
    d.textureTarget = m_source->textureTarget();
    d.agentId = qint32(m_source->agentId());
}

// Rebuilds both mask vertex arrays from the contours on every call. They are uploaded only under
// GL, and only when non-empty.
void Area::updateBuffers()
{
    updateMeshBuffers(renderDescriptor.mesh, isSourceFlipped(), m_source && m_source->secondTextureFlag());

    outMaskVertices = MaskMesh::build(outContours);
    inMaskVertices = MaskMesh::build(inContours);
    if (glInUse()) {
        if (!outMaskVertices.isEmpty())
            updateMaskGLVertexBuffer(outMaskVertices.constData(), outMaskVertices.size(), &outMaskBuffer);
        if (!inMaskVertices.isEmpty())
            updateMaskGLVertexBuffer(inMaskVertices.constData(), inMaskVertices.size(), &inMaskBuffer);
    }
    // A side whose GL buffer is missing draws nothing; without GL (the
    // agent's load) the arrays travel as data.
    const auto drawableBytes = [](const QByteArray &vertices, quint32 buffer) {
        // Under GL, a 600-byte array whose buffer is 0 reports 0 bytes. Without GL, the same array
        // reports 600 bytes.
        return glInUse() && buffer == 0 ? 0 : vertices.size();
    };
    maskMeshRecord.smooth = 1.0f;
    maskMeshRecord.outputBuffer = outMaskBuffer;
    maskMeshRecord.outputVertexBytes = drawableBytes(outMaskVertices, outMaskBuffer);
    maskMeshRecord.inputBuffer = inMaskBuffer;
    maskMeshRecord.inputVertexBytes = drawableBytes(inMaskVertices, inMaskBuffer);
}
