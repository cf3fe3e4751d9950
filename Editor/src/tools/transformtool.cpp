/*
 * Puts the Transform tool on every panel page and makes its TransformAgent when the tool gets its
 * controller. Activating resets the agent, picks at least two points where it can, gathers the
 * frame, then locks the canvas's selection and turns off its point handles; deactivating restores
 * both and drops the project connection. While active, a change of current primitive reselects and
 * regathers.
 */
#include "tools/transformtool.h"

#include "canvas.h"
#include "primitives/mapprimitive.h"
#include "project.h"
#include "tools/transformagent.h"
#include "utils/resourceimages.h"

TransformTool::TransformTool()
    : BaseTool(tr("Transform"), QStringLiteral("TRANSFORM"),
               resourceImage(QStringLiteral(":/img/images/trans_btn_icon.png")))
{
}

TransformTool::~TransformTool() = default;

void TransformTool::setContext(ToolsController *controller)
{
    BaseTool::setContext(controller);
    // Each call makes a new agent, dropping any earlier one with its frame.
    m_agent = std::make_unique<TransformAgent>(controller);
}

IToolAgent *TransformTool::currentAgent()
{
    // Null until setContext ran; activate checks for that.
    return m_agent.get();
}

QString TransformTool::statusHint() const
{
    return tr("Transform: drag inside the frame to move (Alt: the current slice only), a side or corner handle to scale, "
              "a round arrow to rotate, the anchor to move the pivot.");
}

int TransformTool::flags() const
{
    return AllGroups;
}

bool TransformTool::isApplicable(MapPrimitive *primitive)
{
    const Project *project = this->project();
    if (!primitive || !project)
        return false;
    // Which of the two flags counts follows the project's edited side.
    return project->inputMode ? primitive->inputEditable : primitive->outputEditable;
}

void TransformTool::chooseSelection()
{
    Canvas *canvas = this->canvas();
    // Fewer than two selected points: the focused mask's group is tried first, then the current
    // area's corners if that still leaves one or none.
    if (canvas->editSelection.selected.size() < 2)
        canvas->selectFocusedGroup();
    if (canvas->editSelection.selected.size() <= 1)
        canvas->selectCurrentArea();
}

void TransformTool::activate()
{
    Canvas *canvas = this->canvas();
    if (!m_agent || !canvas)
        return;
    // Reset before gathering, so the pivot starts at the new frame's centre; choosing comes before
    // gathering so the frame surrounds the chosen points.
    m_agent->reset();
    chooseSelection();
    m_agent->rebuildFrame();
    canvas->selectionLocked = true;
    canvas->pointHandlesEnabled = false;
    // UniqueConnection keeps repeated activations from connecting twice.
    connect(project(), &Project::currentPrimitiveChanged, this, &TransformTool::changeCurPrim, Qt::UniqueConnection);
}

void TransformTool::deactivate()
{
    disconnect(project(), nullptr, this, nullptr);
    if (Canvas *canvas = this->canvas()) {
        canvas->selectionLocked = false;
        canvas->pointHandlesEnabled = true;
    }
}

// Another primitive became current while the tool works: it frames that
// one's points (or its focused mask) instead.
void TransformTool::changeCurPrim()
{
    Canvas *canvas = this->canvas();
    if (!canvas)
        return;
    // Unlocked only for the reselect, so clearing and selecting take effect, then locked again.
    canvas->selectionLocked = false;
    canvas->clearSelection();
    canvas->selectFocusedGroup();
    if (canvas->editSelection.selected.size() <= 1)
        canvas->selectCurrentArea();
    canvas->selectionLocked = true;
    m_agent->rebuildFrame();
}
