/*
 * Provides the defaults every tool inherits: no agent, no panel groups, not applicable to any
 * primitive, no option widgets and an empty status hint. buttonToggle drives the tool's life.
 * Turning on shows the option widgets, makes the tool the controller's active tool and calls
 * activate. Turning off calls deactivate and then empties the options row. parameters gathers what
 * the parameter view shows and connects each parameter so that a change rebuilds the current
 * primitive.
 */
#include "tools/basetool.h"

#include "GUI/buttonwidget.h"
#include "canvas.h"
#include "primitives/area.h"
#include "primitives/mapprimitive.h"
#include "processors/parameter.h"
#include "project.h"
#include "tools/itoolagent.h"
#include "tools/toolscontroller.h"
#include "utils/workcontext.h"

#include <QBoxLayout>
#include <QLayoutItem>
#include <QWidget>

BaseTool::BaseTool(const QString &caption, const QString &id, const QImage &icon)
    : m_id(id), m_caption(caption), m_icon(icon)
{
}

BaseTool::~BaseTool() = default;

void BaseTool::setContext(ToolsController *controller)
{
    m_controller = controller;
    // A null controller clears both the work context and the options row, so canvas() and
    // project() then return null.
    m_context = controller ? controller->workContext() : nullptr;
    m_optionsLayout = controller ? controller->optionsLayout() : nullptr;
}

IToolAgent *BaseTool::currentAgent()
{
    return nullptr;
}

int BaseTool::flags() const
{
    return 0;
}

bool BaseTool::isApplicable(MapPrimitive *)
{
    return false;
}

void BaseTool::activate()
{
}

void BaseTool::primitivesChangedOutside()
{
    // An outside change is treated like a change of view: the agent rebuilds what it derived from
    // the primitives.
    if (IToolAgent *agent = currentAgent())
        agent->viewChanged();
}

void BaseTool::deactivate()
{
}

QList<QWidget *> BaseTool::createWidgets()
{
    return {};
}

QString BaseTool::statusHint() const
{
    return QString();
}

Canvas *BaseTool::canvas() const
{
    return m_context ? canvasOf(m_context) : nullptr;
}

Project *BaseTool::project() const
{
    return m_context ? m_context->project : nullptr;
}

void BaseTool::watch(Parameter *parameter)
{
    // UniqueConnection keeps one connection per parameter, so calling parameters() again does not
    // make a single change trigger several rebuilds.
    connect(parameter, &Parameter::valueChange, this, &BaseTool::parameterValueChange, Qt::UniqueConnection);
}

QList<Parameter *> BaseTool::parameters()
{
    QList<Parameter *> list;
    Project *project = this->project();
    MapPrimitive *current = project ? project->currentPrimitive : nullptr;
    if (!current)
        return list;
    if (const QList<Parameter *> *own = current->parameters()) {
        for (Parameter *parameter : *own) {
            if (!parameter)
                continue;
            watch(parameter);
            list.append(parameter);
        }
    }

    // Mask editing: the inversion of the mask that holds the focus point.
    Canvas *canvas = this->canvas();
    // Only edit mode 1 with a canvas adds the mask's inversion; otherwise the list holds the
    // primitive's own parameters alone.
    if (project->editMode != 1 || !canvas)
        return list;
    const CanvasSelection &selection = canvas->editSelection;
    const ControlPoint *focus = selection.point(PointRef{selection.focusedItem, selection.focusedPoint});
    // A focus point without a group (group below 0) belongs to no mask.
    if (!focus || focus->group < 0)
        return list;
    auto *slice = qobject_cast<Area *>(selection.items.at(selection.focusedItem).primitive);
    if (!slice || slice->category != MapPrimitive::CategorySlice)
        return list;
    // The figures of the side being edited: input masks in input mode, output masks otherwise.
    QList<VectorFigure> &figures = project->inputMode ? slice->inFigures : slice->outFigures;
    if (figures.isEmpty())
        return list;
    // A group number past the last figure falls back to the first figure.
    VectorFigure &figure = focus->group < figures.size() ? figures[focus->group] : figures.first();
    watch(&figure.invert);
    list.append(&figure.invert);
    return list;
}

ButtonWidget *BaseTool::createButton()
{
    auto *button = new ButtonWidget(m_caption, nullptr, m_icon, QImage());
    // Queued, so the previously current tool's button handles its own off-toggle before this
    // tool's on-toggle runs.
    connect(button, &ButtonWidget::toggled, this, &BaseTool::buttonToggle, Qt::QueuedConnection);
    button->setMinimumWidth(ButtonMinimumWidth);
    button->setImageAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return button;
}

void BaseTool::buttonToggle(bool on)
{
    // The option widgets are added before activate runs, and deactivate runs before they are
    // removed, so both calls see the widgets.
    if (on) {
        showOptions();
        if (m_controller)
            m_controller->setActiveTool(this);
        m_active = true;
        activate();
    } else {
        m_active = false;
        deactivate();
        removeOptions();
    }
}

void BaseTool::showOptions()
{
    const QList<QWidget *> widgets = createWidgets();
    if (!m_optionsLayout) {
        // Without an options row nothing would own the new widgets, so they are deleted at once.
        qDeleteAll(widgets);
        return;
    }
    for (QWidget *widget : widgets) {
        if (widget)
            m_optionsLayout->addWidget(widget);
        else
            m_optionsLayout->addSpacing(6);
    }
    m_optionsLayout->setSpacing(2);
    // The closing 8-pixel gap is added only when the tool has widgets.
    if (!widgets.isEmpty())
        m_optionsLayout->addSpacing(8);
}

void BaseTool::removeOptions()
{
    if (!m_optionsLayout)
        return;
    // Every item in the row is taken and deleted, including spacings, which have a null widget.
    while (QLayoutItem *item = m_optionsLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

void BaseTool::parameterValueChange()
{
    Project *project = this->project();
    if (!project || !project->currentPrimitive)
        return;
    // Only the current primitive is rebuilt, the one whose parameters this view watches.
    project->currentPrimitive->invalidate();
    if (Canvas *canvas = this->canvas())
        canvas->update();
}
