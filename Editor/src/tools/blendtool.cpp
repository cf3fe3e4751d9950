/*
 * Keeps the Blend tool's six parameters in step with the current slice and writes user changes
 * back to it. Four edge parameters hold one width each, and two switches hold the link option and
 * the adjusting pattern. activate connects the project's current-slice and target-size signals to
 * currentAreaChanged, which drops every slice's curve connections before syncFromSlice reloads the
 * widths and connects the new slice's curves. While syncFromSlice runs, m_syncing makes
 * edgeValueChanged ignore the values it sets. Otherwise edgeValueChanged writes the width to the
 * slice and, when linked, to its neighbour. The curve slots copy one curve value to every selected
 * slice.
 */
#include "tools/blendtool.h"

#include "canvas.h"
#include "primitives/area.h"
#include "processors/blendprocessor.h"
#include "processors/parameter.h"
#include "project.h"
#include "tools/blendagent.h"
#include "tools/blendhandle.h"
#include "tools/chainprocessor.h"
#include "utils/workcontext.h"
#include "utils/resourceimages.h"

#include <QSignalBlocker>

namespace {

const char *const EdgeNames[4] = {"Top", "Right", "Bottom", "Left"};

// The edge number is cast straight to a side, so edges 0 to 3 match the sides only while the enum
// keeps the order of EdgeNames.
BlendProcessor::Side side(int edge)
{
    return BlendProcessor::Side(edge);
}

} // namespace

BlendProcessor *blendProcessorOf(Area *slice)
{
    // The cast gives null as well when the chain entry under that id is not a BlendProcessor.
    return qobject_cast<BlendProcessor *>(chainProcessor(slice, BlendProcessor::TypeId));
}

BlendProcessor *existingBlendProcessor(const Area *slice)
{
    // A lookup by name only, so reading widths never adds a processor to the chain.
    return slice ? qobject_cast<BlendProcessor *>(slice->chain.processorByName(BlendProcessor::TypeId)) : nullptr;
}

double blendWidthOf(const Area *slice, int edge)
{
    const BlendProcessor *blend = existingBlendProcessor(slice);
    return blend ? blend->width(side(edge))->toDouble() : 0.0;
}

BlendTool::BlendTool()
    : BaseTool(tr("Blend"), QStringLiteral("BLEND"), resourceImage(QStringLiteral(":/img/images/blend_btn_icon.png")))
{
    for (int edge = 0; edge < 4; ++edge) {
        // Each callback captures its own edge index, so one handler serves all four parameters.
        m_edges[edge] = std::make_unique<Parameter>(QLatin1String(EdgeNames[edge]), Parameter::TYPE_DOUBLE, true, 0.0,
                                                    [this, edge](const QVariant &v) {
                                                        edgeValueChanged(edge, v.toDouble());
                                                    });
        // The value is the fraction; the view shows it in target pixels.
        m_edges[edge]->setNormalized(true);
    }
    // Only the first edge starts the group, so the four edges show together under one caption.
    m_edges[0]->groupStart = true;
    m_edges[0]->groupCaption = QStringLiteral("Blend edges");
    m_link = std::make_unique<Parameter>(QStringLiteral("Link to neighbouring"), Parameter::TYPE_BOOL, true, false,
                                         [this](const QVariant &v) { m_linkOption = v.toBool(); });
    m_adjusting = std::make_unique<Parameter>(QStringLiteral("Draw adjusting pattern"), Parameter::TYPE_BOOL, true,
                                              false, [this](const QVariant &v) { setAdjustingPattern(v.toBool()); });
}

BlendTool::~BlendTool() = default;

void BlendTool::setContext(ToolsController *controller)
{
    BaseTool::setContext(controller);
    // A new context gets a new agent; the old one is destroyed with its controller pointer.
    m_agent = std::make_unique<BlendAgent>(controller, this);
}

IToolAgent *BlendTool::currentAgent()
{
    return m_agent.get();
}

QString BlendTool::statusHint() const
{
    return tr("Blend: drag the dot of an edge inward, or type its width, to set its blend zone; a two-way arrow marks "
              "an edge shared with a neighbour, which blends the same.");
}

int BlendTool::flags() const
{
    return InputSlices | OutputSlices;
}

bool BlendTool::isApplicable(MapPrimitive *primitive)
{
    return primitive && primitive->objectType == MapPrimitive::ObjectArea;
}

Area *BlendTool::currentSlice() const
{
    Project *project = this->project();
    MapPrimitive *current = project ? project->currentPrimitive : nullptr;
    if (!current || current->category != MapPrimitive::CategorySlice)
        return nullptr;
    return qobject_cast<Area *>(current);
}

void BlendTool::activate()
{
    syncFromSlice();
    Project *project = this->project();
    // The unique connections let activate run again without doubling the slot calls. A target-size
    // change resyncs because the edge maxima depend on it.
    connect(project, &Project::currentPrimitiveChanged, this, &BlendTool::currentAreaChanged, Qt::UniqueConnection);
    connect(project, &Project::targetSizeChanged, this, &BlendTool::currentAreaChanged, Qt::UniqueConnection);
}

void BlendTool::deactivate()
{
    Project *project = this->project();
    disconnect(project, &Project::currentPrimitiveChanged, this, &BlendTool::currentAreaChanged);
    disconnect(project, &Project::targetSizeChanged, this, &BlendTool::currentAreaChanged);
    // The blend curve is copied to the selection only while the tool is
    // current.
    disconnectBlendCurves();
}

void BlendTool::syncFromSlice()
{
    Area *slice = currentSlice();
    if (!slice)
        return;
    // Setting a value below fires the edge callback; the flag makes edgeValueChanged return, so
    // showing a slice never writes a width or adds a processor.
    m_syncing = true;
    const QSize target = project()->targetSize;
    for (int edge = 0; edge < 4; ++edge) {
        const bool across = edge == BlendProcessor::Top || edge == BlendProcessor::Bottom;
        // Top and bottom zones run across the height. With a 1920 by 1080 target, Top and Bottom
        // reach 1079 and Left and Right reach 1919.
        m_edges[edge]->setMaximum((across ? target.height() : target.width()) - 1);
        m_edges[edge]->setNormalizedValue(blendWidthOf(slice, edge));
    }
    // Only the current slice's curves are connected; currentAreaChanged removes them again.
    connect(slice->blendGamma, &Parameter::valueChange, this, &BlendTool::blendingGammaChangeSlot,
            Qt::UniqueConnection);
    connect(slice->blendCenterOffset, &Parameter::valueChange, this, &BlendTool::blendingCorrectionChangeSlot,
            Qt::UniqueConnection);
    connect(slice->blendCurvature, &Parameter::valueChange, this, &BlendTool::blendingCurvatureChangeSlot,
            Qt::UniqueConnection);
    m_syncing = false;
}

void BlendTool::disconnectBlendCurves()
{
    Project *project = this->project();
    if (!project)
        return;
    // Every slice is swept, since the previously current slice is not remembered.
    for (MapPrimitive *primitive : project->slices(false)) {
        auto *slice = qobject_cast<Area *>(primitive);
        if (!slice)
            continue;
        for (Parameter *curve : {slice->blendGamma, slice->blendCenterOffset, slice->blendCurvature})
            disconnect(curve, &Parameter::valueChange, this, nullptr);
    }
}

void BlendTool::currentAreaChanged()
{
    // Disconnecting first leaves only the new current slice's curves connected.
    disconnectBlendCurves();
    syncFromSlice();
}

QList<Parameter *> BlendTool::parameters()
{
    QList<Parameter *> list;
    if (Area *slice = currentSlice())
        list << slice->blendCenterOffset << slice->blendGamma << slice->blendCurvature;
    for (Parameter *own : {m_edges[0].get(), m_edges[1].get(), m_edges[2].get(), m_edges[3].get(), m_link.get(),
                           m_adjusting.get()}) {
        watch(own);
        list << own;
    }
    list += BaseTool::parameters();
    // Slices made since the switch was turned on get the pattern too. Set
    // without a notice of the parameter: its views would take a rebuild of
    // the list for a change of the document.
    setAdjustingPattern(m_adjusting->toBool());
    return list;
}

void BlendTool::markBlendChanged()
{
    // The blend mark on the work context and a repaint let the change show.
    if (WorkContext *context = workContext())
        context->blendMark = true;
    if (Canvas *canvas = this->canvas())
        canvas->update();
}

void BlendTool::setAdjustingPattern(bool on)
{
    Project *project = this->project();
    if (!project)
        return;
    for (MapPrimitive *primitive : project->slices(false)) {
        // The record takes 1 or 0, and every slice gets the same value.
        if (auto *slice = qobject_cast<Area *>(primitive))
            slice->blendRecord.adjustingPattern = on ? 1 : 0;
    }
    markBlendChanged();
}

void BlendTool::edgeValueChanged(int edge, double width)
{
    Area *slice = currentSlice();
    if (m_syncing || !slice)
        return;
    BlendProcessor *blend = blendProcessorOf(slice);
    if (!blend)
        return;
    blend->width(side(edge))->setValue(width);
    slice->invalidate();
    // A typed width turns auto-overlap off for that side; only a linked neighbour turns it back on
    // below.
    blend->autoOverlap(side(edge))->setValue(false);
    if (m_linkOption && m_agent) {
        // The handles are rebuilt first, so the link reflects the slices as they are now. The loop
        // stops at this slice's handle for the edge, linked or not.
        m_agent->buildHandles();
        for (const BlendHandle &handle : m_agent->handles()) {
            if (handle.slice != slice || handle.edge != edge)
                continue;
            if (handle.linked) {
                // This may add a processor to the neighbour, because writing its width is a change
                // of the document.
                if (BlendProcessor *other = blendProcessorOf(handle.neighbour)) {
                    blend->autoOverlap(side(edge))->setValue(true);
                    other->width(side(handle.neighbourEdge))->setValue(width);
                    other->autoOverlap(side(handle.neighbourEdge))->setValue(true);
                    handle.neighbour->invalidate();
                }
            }
            break;
        }
    }
    markBlendChanged();
}

void BlendTool::copyBlendCurve(Parameter *Area::*member, float AreaBlendRecord::*cached)
{
    // sender() is null unless this runs from a signal, and then nothing is copied.
    auto *from = qobject_cast<Parameter *>(sender());
    Canvas *canvas = this->canvas();
    if (!from || !canvas)
        return;
    const double value = from->toDouble();
    for (MapPrimitive *primitive : canvas->selectedPrimitives(true)) {
        auto *slice = qobject_cast<Area *>(primitive);
        if (!slice || slice->category != MapPrimitive::CategorySlice)
            continue;
        // The pointer to member picks which of the three curves is set on each slice.
        Parameter *curve = slice->*member;
        {
            // Its callback does not run while blocked: the record's copy is
            // set here.
            const QSignalBlocker quiet(curve);
            // Blocking also keeps the current slice's own curve, which is connected to these
            // slots, from signalling again and re-entering the copy.
            curve->setValue(value);
            slice->blendRecord.*cached = float(value);
        }
        slice->invalidate();
    }
}

void BlendTool::blendingGammaChangeSlot()
{
    // Each slot passes a matching pair: the slice's parameter and its cached float in the blend
    // record.
    copyBlendCurve(&Area::blendGamma, &AreaBlendRecord::gamma);
}

void BlendTool::blendingCorrectionChangeSlot()
{
    copyBlendCurve(&Area::blendCenterOffset, &AreaBlendRecord::centerOffset);
}

void BlendTool::blendingCurvatureChangeSlot()
{
    copyBlendCurve(&Area::blendCurvature, &AreaBlendRecord::curvature);
}
