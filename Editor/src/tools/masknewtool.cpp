/*
 * Wires the Edit tool to one MaskNewAgent and two option buttons. setContext creates the agent, so
 * activate, addToggle and deleteToggle do nothing before it is called. The add button is checkable
 * and passes each toggle on to the agent's add mode. The delete button calls the agent's
 * deleteSelectedPoints when its toggled signal reports false. setAddButton changes both the
 * button's look and the mode, while showAddButton changes only the look.
 */
#include "tools/masknewtool.h"

#include "GUI/buttonwidget.h"
#include "primitives/mapprimitive.h"
#include "tools/masknewagent.h"
#include "utils/resourceimages.h"

namespace {

constexpr int OptionButtonSize = 46;

ButtonWidget *optionButton(const char *image)
{
    auto *button = new ButtonWidget(QString(), nullptr, resourceImage(QLatin1String(image)), QImage());
    button->setMinimumSize(OptionButtonSize, OptionButtonSize);
    button->setMaximumSize(OptionButtonSize, OptionButtonSize);
    return button;
}

} // namespace

MaskNewTool::MaskNewTool()
    : BaseTool(tr("Edit"), QStringLiteral("MASKNEW"), resourceImage(QStringLiteral(":/img/images/edit_btn_icon.png")))
{
}

MaskNewTool::~MaskNewTool() = default;

void MaskNewTool::setContext(ToolsController *controller)
{
    BaseTool::setContext(controller);
    // Assigning a new agent destroys the previous one and its drawing state, so a second
    // setContext starts from a fresh agent.
    m_agent = std::make_unique<MaskNewAgent>(controller, this);
}

IToolAgent *MaskNewTool::currentAgent()
{
    return m_agent.get();
}

QString MaskNewTool::statusHint() const
{
    return tr("Edit masks: Shift+click the points of a new mask, double-click to close it; press on an outline to add a "
              "point there; double-click a selected point to delete it.");
}

int MaskNewTool::flags() const
{
    return OutputMasks | InputMasks;
}

bool MaskNewTool::isApplicable(MapPrimitive *primitive)
{
    return primitive && primitive->category == MapPrimitive::CategorySlice;
}

void MaskNewTool::activate()
{
    if (m_agent)
        m_agent->start();
}

void MaskNewTool::deactivate()
{
}

QList<QWidget *> MaskNewTool::createWidgets()
{
    ButtonWidget *add = optionButton(":/img/images/plusPoint.png");
    add->setCheckable(true);
    connect(add, &ButtonWidget::toggled, this, &MaskNewTool::addToggle);
    // m_addButton is a QPointer, so showAddButton does nothing once this widget is destroyed.
    m_addButton = add;

    ButtonWidget *remove = optionButton(":/img/images/delPoint.png");
    connect(remove, &ButtonWidget::toggled, this, &MaskNewTool::deleteToggle);
    return {add, remove};
}

void MaskNewTool::setAddButton(bool on)
{
    // The look is set first and then the mode, and each step is skipped if its button or agent is
    // missing.
    showAddButton(on);
    addToggle(on);
}

void MaskNewTool::showAddButton(bool on)
{
    if (m_addButton)
        m_addButton->setPushed(on);
}

void MaskNewTool::addToggle(bool on)
{
    if (m_agent)
        m_agent->setAddMode(on);
}

void MaskNewTool::deleteToggle(bool on)
{
    // The delete happens when the button comes up.
    if (!on && m_agent)
        m_agent->deleteSelectedPoints();
}
