/*
 * Builds the tools panel and routes the canvas's paint hooks and input to the active tool's agent.
 * createTools makes the editing tools, gives each one a checkable button on the page of every
 * group its flags name, picks the default tool and pads each page to eight cells with disabled
 * blanks. Project signals keep the active tool in step: a mode change clicks the matching button,
 * a new current primitive enables only applicable tools and may fall back to the default, and area
 * changes restart the active tool. A mouse press an agent handles puts the project history on
 * hold.
 */
#include "tools/toolscontroller.h"

#include "GUI/buttonwidget.h"
#include "GUI/parametersview.h"
#include "GUI/toolspanelwidget.h"
#include "canvas.h"
#include "history.h"
#include "primitives/mapprimitive.h"
#include "project.h"
#include "tools/basetool.h"
#include "tools/itoolagent.h"
#include "tools/toolcatalogue.h"
#include "utils/workcontext.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QPainter>

namespace {

// Two columns make four rows of eight cells; cell n sits at row n/2, column n%2, e.g. cell 5 at
// row 2, column 1.
constexpr int ButtonsPerPage = 8;
constexpr int ButtonColumns = 2;
// The order in which a tool's buttons are made.
constexpr int GroupOrder[] = {BaseTool::InputSlices, BaseTool::InputMasks, BaseTool::OutputSlices,
                              BaseTool::OutputMasks};

} // namespace

ToolsController::ToolsController(WorkContext *context, ToolsPanelWidget *panel, QBoxLayout *optionsLayout,
                                 ParametersView *toolView, ParametersView *inputView, ParametersView *outputView)
    : QObject(panel)
    , m_context(context)
    , m_panel(panel)
    , m_optionsLayout(optionsLayout)
    , m_toolView(toolView)
    , m_inputView(inputView)
    , m_outputView(outputView)
{
    if (Canvas *canvas = canvasOf(context))
        connectCanvas(canvas);
    Project *project = context->project;
    // Both mode signals reach one slot, which reads both modes from the project and ignores the
    // signal's argument.
    connect(project, &Project::editModeChanged, this, &ToolsController::projectToolModeChanged);
    connect(project, &Project::inputModeChanged, this, &ToolsController::projectToolModeChanged);
    connect(project, &Project::currentPrimitiveChanged, this, &ToolsController::focusChanged);
    connect(project, &Project::areasChanged, this, &ToolsController::areasChanged);
}

ToolsController::~ToolsController()
{
    // The context's pointer is cleared only while it still names this controller; the tools are
    // deleted here with it.
    if (m_context->tools == this)
        m_context->tools = nullptr;
    qDeleteAll(m_tools);
}

// The paint hooks and the input must reach the agent inside the canvas's
// emission: the handled flag is read right after it.
void ToolsController::connectCanvas(Canvas *canvas)
{
    // Only the focus signal is queued, so it runs after the canvas's emission has returned.
    connect(canvas, &Canvas::focusChanged, this, &ToolsController::focusChanged, Qt::QueuedConnection);
    connect(canvas, &Canvas::preparePaint, this, &ToolsController::prepare);
    connect(canvas, &Canvas::paintDownLayer, this, &ToolsController::paintDownLayer);
    connect(canvas, &Canvas::paintTopLayer, this, &ToolsController::paintTopLayer);
    connect(canvas, &Canvas::keyPressEventTopLayer, this, &ToolsController::keyPressEventTopLayer);
    connect(canvas, &Canvas::keyReleaseEventTopLayer, this, &ToolsController::keyReleaseEventTopLayer);
    connect(canvas, &Canvas::mouseMoveEventTopLayer, this, &ToolsController::mouseMoveEventTopLayer);
    connect(canvas, &Canvas::mouseDragEventTopLayer, this, &ToolsController::mouseDragEventTopLayer);
    connect(canvas, &Canvas::mousePressEventTopLayer, this, &ToolsController::mousePressEventTopLayer);
    connect(canvas, &Canvas::mouseDblPressEventTopLayer, this, &ToolsController::mouseDblPressEventTopLayer);
    connect(canvas, &Canvas::mouseReleaseEventTopLayer, this, &ToolsController::mouseReleaseEventTopLayer);
    connect(canvas, &Canvas::mouseWheelEventTopLayer, this, &ToolsController::mouseWheelEventTopLayer);
    connect(canvas, &Canvas::viewChanged, this, &ToolsController::viewChanged);
}

int ToolsController::groupFor(bool inputMode, int editMode)
{
    // Edit mode 1 means masks and any other value slices, e.g. input mode with edit mode 0 gives
    // InputSlices.
    if (inputMode)
        return editMode == 1 ? BaseTool::InputMasks : BaseTool::InputSlices;
    return editMode == 1 ? BaseTool::OutputMasks : BaseTool::OutputSlices;
}

int ToolsController::pageOfGroup(int group)
{
    switch (group) {
    case BaseTool::InputSlices:
        return 0;
    case BaseTool::OutputSlices:
        return 1;
    case BaseTool::OutputMasks:
        return 2;
    default:
        // Any other group, InputMasks among them, maps to page 3.
        return 3;
    }
}

QMap<BaseTool *, ButtonWidget *> &ToolsController::buttonsOf(int group)
{
    return m_buttons[pageOfGroup(group)];
}

const QMap<BaseTool *, ButtonWidget *> &ToolsController::buttonsOf(int group) const
{
    return m_buttons[pageOfGroup(group)];
}

ButtonWidget *ToolsController::button(BaseTool *tool, int group) const
{
    return buttonsOf(group).value(tool);
}

BaseTool *ToolsController::tool(const QString &id) const
{
    // The first tool with a matching id wins; no match gives nullptr.
    for (BaseTool *tool : m_tools) {
        if (tool->id() == id)
            return tool;
    }
    return nullptr;
}

void ToolsController::createTools()
{
    m_buttonGroup = ButtonWidget::freeGroup();
    for (BaseTool *tool : createEditingTools())
        addTool(tool);
    // Falls back to the first tool when none has DefaultToolId; with no tools the default is null.
    m_defaultTool = tool(QLatin1String(DefaultToolId));
    if (!m_defaultTool && !m_tools.isEmpty())
        m_defaultTool = m_tools.first();
    fillPlaceholders();
}

void ToolsController::addTool(BaseTool *tool)
{
    // setContext comes first, so a tool has its controller, and the Split tool its agent, before
    // its buttons are made.
    tool->setContext(this);
    m_tools.append(tool);
    connect(tool, &BaseTool::statusHintChanged, this, [this, tool] {
        if (tool == m_activeTool)
            showStatusHint();
    });
    for (int group : GroupOrder) {
        if (!(tool->flags() & group))
            continue;
        ButtonWidget *button = tool->createButton();
        button->setCheckable(true);
        button->setGroup(m_buttonGroup);
        QMap<BaseTool *, ButtonWidget *> &buttons = buttonsOf(group);
        if (QGridLayout *grid = m_panel->groupGrid(pageOfGroup(group))) {
            // The cell is the count of buttons already on the page, so buttons fill row by row in
            // the order tools are added: the third goes to row 1, column 0.
            const int cell = buttons.size();
            grid->addWidget(button, cell / ButtonColumns, cell % ButtonColumns);
        }
        buttons.insert(tool, button);
    }
}

void ToolsController::fillPlaceholders()
{
    for (int group : GroupOrder) {
        QGridLayout *grid = m_panel->groupGrid(pageOfGroup(group));
        if (!grid)
            continue;
        // Blanks start after the real buttons; a page already holding eight or more gets none.
        for (int cell = buttonsOf(group).size(); cell < ButtonsPerPage; ++cell) {
            auto *blank = new ButtonWidget(QString(), nullptr, QImage(), QImage());
            blank->setEnabled(false);
            grid->addWidget(blank, cell / ButtonColumns, cell % ButtonColumns);
        }
    }
}

void ToolsController::setActiveTool(BaseTool *tool)
{
    m_activeTool = tool;
    // The hint is refreshed first; focusChanged then fills the views, or selects the default tool
    // when the new tool does not apply to the current primitive.
    showStatusHint();
    focusChanged();
    if (Canvas *canvas = canvasOf(m_context))
        canvas->requestRepaint();
}

void ToolsController::showStatusHint()
{
    if (Canvas *canvas = canvasOf(m_context))
        canvas->setStatusHint(m_activeTool ? m_activeTool->statusHint() : QString());
}

void ToolsController::enableButtons(BaseTool *tool, bool enabled)
{
    for (const auto &buttons : m_buttons) {
        if (ButtonWidget *button = buttons.value(tool))
            button->setEnabled(enabled);
    }
}

void ToolsController::focusChanged()
{
    if (!m_activeTool)
        return;
    MapPrimitive *current = m_context->project->currentPrimitive;
    // With no current primitive the buttons keep their state and the corner views are emptied; a
    // fallback to the default returns before the views are set.
    if (current) {
        for (BaseTool *tool : qAsConst(m_tools))
            enableButtons(tool, tool->isApplicable(current));
        if (!m_activeTool->isApplicable(current)) {
            selectDefaultTool();
            return;
        }
    }
    m_toolView->setParameters(m_activeTool->parameters());
    m_inputView->setParameters(current ? current->inputCornerParameters() : QList<Parameter *>());
    m_outputView->setParameters(current ? current->outputCornerParameters() : QList<Parameter *>());
}

void ToolsController::projectToolModeChanged(bool)
{
    const Project *project = m_context->project;
    const int group = groupFor(project->inputMode, project->editMode);
    // The active tool stays if its flags name the new group, otherwise the default is taken; with
    // no button for it on that page nothing changes.
    BaseTool *tool = m_activeTool && (m_activeTool->flags() & group) ? m_activeTool : m_defaultTool;
    if (ButtonWidget *button = this->button(tool, group))
        button->click();
}

void ToolsController::selectDefaultTool()
{
    // The panel is put on output and slice mode first; the default's OutputSlices button is
    // clicked only if another tool is active.
    m_panel->inputToggle(false);
    m_panel->modeToggle(true);
    if (m_defaultTool != m_activeTool) {
        if (ButtonWidget *button = this->button(m_defaultTool, BaseTool::OutputSlices))
            button->click();
    }
}

void ToolsController::areasChanged()
{
    if (!m_activeTool)
        return;
    if (Canvas *canvas = canvasOf(m_context))
        canvas->requestRepaint();
    MapPrimitive *current = m_context->project->currentPrimitive;
    if (current && !m_activeTool->isApplicable(current)) {
        selectDefaultTool();
        return;
    }
    // Deactivating and then activating lets the still-applicable tool start again on the changed
    // areas.
    m_activeTool->deactivate();
    m_activeTool->activate();
}

ToolsController *toolsOf(const WorkContext *context)
{
    // A tools object that is not a ToolsController gives nullptr.
    return qobject_cast<ToolsController *>(context->tools);
}

// --- the canvas's paint hooks and input, for the current agent ---

namespace {

template<typename Call>
void toAgent(BaseTool *tool, Call call)
{
    // With no tool or no agent the call is skipped and handled keeps the value the caller gave it.
    if (!tool)
        return;
    if (IToolAgent *agent = tool->currentAgent())
        call(agent);
}

} // namespace

void ToolsController::prepare()
{
    toAgent(m_activeTool, [](IToolAgent *a) { a->prepare(); });
}

void ToolsController::paintDownLayer(QPainter *painter)
{
    toAgent(m_activeTool, [&](IToolAgent *a) { a->paintDownLayer(painter); });
}

void ToolsController::paintTopLayer(QPainter *painter)
{
    toAgent(m_activeTool, [&](IToolAgent *a) { a->paintTopLayer(painter); });
}

void ToolsController::keyPressEventTopLayer(QKeyEvent *event, bool *handled)
{
    toAgent(m_activeTool, [&](IToolAgent *a) { a->keyPress(event, handled); });
}

void ToolsController::keyReleaseEventTopLayer(QKeyEvent *event, bool *handled)
{
    toAgent(m_activeTool, [&](IToolAgent *a) { a->keyRelease(event, handled); });
}

void ToolsController::mousePressEventTopLayer(QPointF position, Qt::MouseButtons buttons, bool *handled)
{
    toAgent(m_activeTool, [&](IToolAgent *a) { a->mousePress(position, buttons, handled); });
    // A gesture of a tool is one undo point, as the canvas's own drags are:
    // the values its steps change (corners the parameter views note as
    // changes of the document) go into the point its end asks for, once the
    // release has let the history go.
    Project *project = m_context->project;
    // handled is read after the agent has run, and the hold is set only if the agent claimed the
    // press and the project has a history.
    if (*handled && project && project->history)
        project->history->setHold(true);
}

void ToolsController::mouseDblPressEventTopLayer(QPointF position, Qt::MouseButtons buttons, bool *handled)
{
    toAgent(m_activeTool, [&](IToolAgent *a) { a->mouseDblPress(position, buttons, handled); });
}

void ToolsController::mouseMoveEventTopLayer(QPointF position, Qt::MouseButtons buttons, bool *handled)
{
    toAgent(m_activeTool, [&](IToolAgent *a) { a->mouseMove(position, buttons, handled); });
}

void ToolsController::mouseDragEventTopLayer(QPointF displacement, Qt::MouseButtons buttons, bool *handled)
{
    toAgent(m_activeTool, [&](IToolAgent *a) { a->mouseDrag(displacement, buttons, handled); });
}

void ToolsController::mouseReleaseEventTopLayer(QPointF position, Qt::MouseButtons buttons, bool *handled)
{
    toAgent(m_activeTool, [&](IToolAgent *a) { a->mouseRelease(position, buttons, handled); });
}

void ToolsController::mouseWheelEventTopLayer(int delta, Qt::MouseButtons buttons, bool *handled)
{
    // The wheel delta is passed on as a double.
    toAgent(m_activeTool, [&](IToolAgent *a) { a->mouseWheel(double(delta), buttons, handled); });
}

void ToolsController::primitivesChangedOutside()
{
    // Goes to the tool itself, not through its agent.
    if (m_activeTool)
        m_activeTool->primitivesChangedOutside();
}

void ToolsController::viewChanged()
{
    toAgent(m_activeTool, [](IToolAgent *a) { a->viewChanged(); });
}
