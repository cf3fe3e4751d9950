/*
 * Carries out the Split tool's line gesture: a press records the start, drags follow the pointer
 * and the release calls cut, which either splits the cuttable slices near the line or hands the
 * current slice's masks a line in that slice's area coordinates. Both paths run inside a
 * SnapshotPause, so a whole cut turns into one state asked of HistoryStack afterwards. A split
 * slice keeps the first share and copies itself for each further one; the copies collect in
 * m_newPieces and are added to the project together. Masks are read on both sides before corners
 * move, then dealt out to the shares along the cut lines.
 */
#include "tools/splitagent.h"

#include "canvas.h"
#include "history.h"
#include "primitives/area.h"
#include "project.h"
#include "theme.h"
#include "tools/maskcutting.h"
#include "tools/slicecut.h"
#include "tools/toolscontroller.h"
#include "utils/prompt.h"
#include "utils/workcontext.h"

#include <QDebug>
#include <QPainter>
#include <QRectF>

namespace {

// Set by the first processor warning, cleared when the tool starts: one
// warning a run.
bool processorWarningShown = false;

QPolygonF contourOf(const MapPrimitive *primitive, bool inputSide)
{
    return inputSide ? primitive->inputPolygon() : primitive->outputPolygon();
}

// The outline in the coordinates the primitive stores its corners in: its
// group's (u, v) space for a group member.
QPolygonF storedOutline(const MapPrimitive *primitive, const QPolygonF &outline, bool inputSide)
{
    // Without a parent group the canvas outline is stored as it is; otherwise each point is mapped
    // into the group's contour on the same side.
    const MapPrimitive *group = primitive->parentGroup();
    if (!group)
        return outline;
    const QPolygonF frame = contourOf(group, inputSide);
    QPolygonF stored;
    for (const QPointF &p : outline)
        stored << group->intoAreaCoords(p, frame);
    return stored;
}

void setCorners(Area *slice, const QPolygonF &input, const QPolygonF &output)
{
    // The corner count comes from the input outline alone, and the output outline is written with
    // that same count.
    slice->setCornerCount(input.size());
    slice->setInputCornerValues(storedOutline(slice, input, true));
    slice->setOutputCornerValues(storedOutline(slice, output, false));
}

// A new share of a group member is a member of that group too, listed
// after the share before it.
void joinGroup(const QList<Area *> &shares)
{
    MapPrimitive *group = shares.first()->parentGroup();
    if (!group)
        return;
    QList<int> members = group->childIds();
    int at = members.indexOf(shares.first()->id());
    for (int i = 1; i < shares.size(); ++i) {
        // If the first share is missing from the list (at is -1), the first new share goes to the
        // end and each later one after it; otherwise each goes right after the one before, e.g. a
        // first share at index 2 puts two copies at 3 and 4.
        at = at < 0 ? members.size() : at + 1;
        members.insert(at, shares.at(i)->id());
    }
    group->setChildIds(members);
}

QList<MaskCutting::Share> sharesOf(const QList<Area *> &owners, const QVector<QPolygonF> &outlines)
{
    QList<MaskCutting::Share> shares;
    // Pairs owners and outlines by index, so outlines needs at least as many entries as owners.
    for (int i = 0; i < owners.size(); ++i)
        shares.append(MaskCutting::Share{owners.at(i), outlines.at(i)});
    return shares;
}

// Restores the project's snapshot setting when a cut ends, however it ends.
class SnapshotPause
{
public:
    // The saved value, not false, is put back on destruction, so an outer pause stays in force and
    // an early return still restores the flag.
    explicit SnapshotPause(Project *project) : m_project(project), m_before(project->historySuspended)
    {
        project->historySuspended = true;
    }
    ~SnapshotPause() { m_project->historySuspended = m_before; }

private:
    Project *m_project;
    bool m_before;
};

} // namespace

SplitAgent::SplitAgent(ToolsController *controller) : m_controller(controller) {}

SplitAgent::~SplitAgent() = default;

void SplitAgent::resetProcessorWarning()
{
    // The flag is a file-level static, so this reset reaches every SplitAgent at once.
    processorWarningShown = false;
}

Canvas *SplitAgent::canvas() const
{
    return canvasOf(m_controller->workContext());
}

Project *SplitAgent::project() const
{
    return m_controller->workContext()->project;
}

// --- the gesture ---

void SplitAgent::paintTopLayer(QPainter *painter)
{
    Canvas *canvas = this->canvas();
    // Drawn only mid-drag; the transform is reset because both ends are mapped to widget
    // coordinates with toWidget.
    if (!m_dragging || !canvas)
        return;
    painter->save();
    painter->resetTransform();
    painter->setPen(QPen(QBrush(themeSelected), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter->drawLine(canvas->toWidget(m_start), canvas->toWidget(m_end));
    painter->restore();
}

void SplitAgent::mousePress(QPointF position, Qt::MouseButtons, bool *handled)
{
    // Both ends start at the press point, so a release without movement gives a zero-length line.
    // Setting handled claims the press for this tool.
    m_start = m_end = position;
    m_dragging = true;
    *handled = true;
}

void SplitAgent::mouseDrag(QPointF, Qt::MouseButtons, bool *handled)
{
    if (!m_dragging)
        return;
    // The drag's displacement is not used: the end follows the canvas's own pointer position, and
    // stays put when there is no canvas.
    if (Canvas *canvas = this->canvas())
        m_end = canvas->mousePos;
    *handled = true;
}

void SplitAgent::mouseRelease(QPointF position, Qt::MouseButtons, bool *handled)
{
    if (!m_dragging)
        return;
    m_end = position;
    *handled = true;
    // Dragging is cleared before the cut, so the repaint the cut asks for no longer draws the
    // line.
    m_dragging = false;
    cut();
}

void SplitAgent::cut()
{
    // Edit mode 0 cuts slices; any other mode cuts the current slice's masks.
    if (project()->editMode == 0)
        splitSlices();
    else
        splitCurrentMasks();
}

// --- slices ---

QList<Area *> SplitAgent::slicesUnderLine() const
{
    Project *project = this->project();
    QList<Area *> chosen;
    const auto cuttable = [](MapPrimitive *primitive) {
        auto *slice = qobject_cast<Area *>(primitive);
        return slice && slice->objectType == MapPrimitive::ObjectArea ? slice : nullptr;
    };
    // In solo editing only the current primitive can be cut, with no box test, and only if it is
    // an ObjectArea Area.
    if (project->soloEdit) {
        if (Area *slice = cuttable(project->currentPrimitive))
            chosen.append(slice);
        return chosen;
    }
    // The line's box, edges included: a level or upright line has a box of
    // no height or width, which QRectF::intersects would find meeting
    // nothing. The cut itself decides which of these slices the line
    // crosses.
    const QRectF reach = QRectF(m_start, m_end).normalized();
    // For a level line from (0,5) to (10,5) the reach is 10 wide and 0 high; a slice box spanning
    // y 0 to 8 passes, since 0 <= 5 and 5 <= 8.
    const auto meets = [&reach](const QRectF &box) {
        return box.left() <= reach.right() && reach.left() <= box.right() && box.top() <= reach.bottom()
            && reach.top() <= box.bottom();
    };
    for (MapPrimitive *primitive : project->slices(false)) {
        Area *slice = cuttable(primitive);
        if (!slice)
            continue;
        // The box comes from the outline on the current input side, or from the output polygon
        // when that outline is empty.
        QPolygonF outline = slice->inputOutline(project->inputMode);
        if (outline.isEmpty())
            outline = slice->outputPolygon();
        if (meets(outline.boundingRect()))
            chosen.append(slice);
    }
    return chosen;
}

void SplitAgent::splitSlices()
{
    Project *project = this->project();
    {
        const SnapshotPause pause(project);
        // The pieces list and the rectangle warning are reset for each cut, while the processor
        // warning lasts the whole run.
        m_newPieces.clear();
        m_rectangleWarningShown = false;
        for (Area *slice : slicesUnderLine())
            trySplitSlice(slice);
        QList<MapPrimitive *> pieces;
        for (Area *piece : qAsConst(m_newPieces))
            pieces.append(piece);
        // Copies from every cut slice are added to the project in one call.
        project->addPrimitives(pieces);
    }
    HistoryStack::demandState();
    if (Canvas *canvas = this->canvas())
        canvas->requestRepaint();
}

void SplitAgent::trySplitSlice(Area *slice)
{
    // Locked slices are skipped without a word; one active processor in the chain is enough to
    // leave the slice whole and bring the warning.
    if (slice->locked)
        return;
    for (Processor *processor : qAsConst(slice->chain.orderedProcessors)) {
        if (!processor->isBypassed()) {
            warnProcessors(slice);
            return;
        }
    }
    splitSlice(slice, line(), project()->inputMode);
}

void SplitAgent::warnProcessors(Area *slice)
{
    if (processorWarningShown)
        return;
    // The slice number in the message is one-based.
    Prompt::message(Prompt::Warning, m_controller->workContext()->mainWindow, QObject::tr("Operation warning"),
                    QObject::tr("Slice %1 splitting is not available.\nUse the Split tool before 'Blend', 'Bezier' "
                                "and 'Warp'")
                        .arg(slice->sliceIndex + 1));
    processorWarningShown = true;
}

bool SplitAgent::splitSlice(Area *slice, const QLineF &line, bool inputSide)
{
    const QPolygonF cutContour = contourOf(slice, inputSide);
    const QPolygonF otherContour = contourOf(slice, !inputSide);
    const SliceCut cut = SliceCut::through(cutContour, line);
    // The crossing count is checked before the rectangle option, so the rectangle warning comes
    // only for a slice the line actually crosses twice.
    if (cut.crossingCount() != 2)
        return false;
    if (slice->rectangleInput) {
        if (!m_rectangleWarningShown) {
            Prompt::message(Prompt::Warning, nullptr, QObject::tr("Warning"),
                            QObject::tr("Slices with 'rectangle input' option not supported splitting."));
            m_rectangleWarningShown = true;
        }
        return false;
    }
    if (cut.kind() == SliceCut::None) {
        // A cut of kind None still invalidates the slice before reporting false.
        slice->invalidate();
        return false;
    }
    // Shares of no area, twisted or inside out (a concave side) make no
    // slices: the slice stays whole.
    if (!cut.fits(cutContour) || !cut.fits(otherContour)) {
        qWarning() << "SplitAgent::splitSlice: slice" << slice->sliceIndex + 1
                   << "stays whole: the cut would give it a share that is not a slice outline";
        slice->invalidate();
        return false;
    }
    QVector<QPolygonF> cutOutlines;
    QVector<QPolygonF> otherOutlines;
    // Each share is placed on both contours by the same SliceCut, so the n-th outline of each side
    // belongs to the same share.
    for (const SliceCut::Outline &share : cut.shares()) {
        cutOutlines.append(cut.place(share, cutContour));
        otherOutlines.append(cut.place(share, otherContour));
    }
    // The other side's mask line is the cut line carried onto the other contour.
    applyCut(slice, cut, {line, cutOutlines}, {cut.carriedLine(otherContour), otherOutlines}, inputSide);
    return true;
}

void SplitAgent::applyCut(Area *slice, const SliceCut &cut, const SideCut &cutSide, const SideCut &otherSide,
                          bool inputSide)
{
    // The masks where the slice shows them now, before its corners move.
    const QList<VectorFigure> cutMasks = MaskCutting::masksOnCanvas(slice, inputSide);
    const QList<VectorFigure> otherMasks = MaskCutting::masksOnCanvas(slice, !inputSide);
    QList<QLineF> cutLines{cutSide.line};
    QList<QLineF> otherLines{otherSide.line};
    // A corner cut also sends each side's diagonal to the mask sharing, beside the cut line.
    if (cut.kind() == SliceCut::CornerCut) {
        cutLines.append(cut.diagonal(contourOf(slice, inputSide)));
        otherLines.append(cut.diagonal(contourOf(slice, !inputSide)));
    }

    // The original keeps the first share and one copy is made per further outline, so a two-share
    // cut makes one new Area.
    QList<Area *> owners{slice};
    while (owners.size() < cutSide.outlines.size())
        owners.append(new Area(*slice));
    joinGroup(owners);
    for (int i = 0; i < owners.size(); ++i) {
        Area *owner = owners.at(i);
        // setCorners takes input then output, so the two sides swap places when the cut was made
        // on the output side.
        if (inputSide)
            setCorners(owner, cutSide.outlines.at(i), otherSide.outlines.at(i));
        else
            setCorners(owner, otherSide.outlines.at(i), cutSide.outlines.at(i));
        owner->invalidate();
        owner->updateGeometry();
    }
    // Masks read before the corners moved are handed out now to the shares' new outlines, on each
    // side with its own lines.
    MaskCutting::handOutMasks(cutMasks, cutLines, sharesOf(owners, cutSide.outlines), inputSide);
    MaskCutting::handOutMasks(otherMasks, otherLines, sharesOf(owners, otherSide.outlines), !inputSide);
    // Invalidated again because handing out masks changed the owners after the first invalidate.
    for (Area *owner : qAsConst(owners))
        owner->invalidate();
    // Only the copies are new pieces; the original slice is already in the project.
    m_newPieces += owners.mid(1);
}

// --- masks ---

void SplitAgent::splitCurrentMasks()
{
    Canvas *canvas = this->canvas();
    Project *project = this->project();
    if (!canvas)
        return;
    const CanvasSelection &selection = canvas->editSelection;
    const ControlPoint *focus = selection.point(PointRef{selection.focusedItem, selection.focusedPoint});
    // The mask cut needs a focused control point on an item with a primitive, and an unlocked
    // ObjectArea as the current primitive.
    if (!focus || !selection.items.at(selection.focusedItem).primitive)
        return;
    auto *slice = qobject_cast<Area *>(project->currentPrimitive);
    if (!slice || slice->objectType != MapPrimitive::ObjectArea || slice->locked)
        return;
    const QPolygonF contour = contourOf(slice, project->inputMode);
    // Both ends are mapped into the slice's area coordinates through its contour on the current
    // input side.
    const QLineF inSlice(slice->intoAreaCoords(m_start, contour), slice->intoAreaCoords(m_end, contour));
    {
        const SnapshotPause pause(project);
        splitVectorMasks(slice, inSlice, project->inputMode);
    }
    HistoryStack::demandState();
    canvas->requestRepaint();
}
