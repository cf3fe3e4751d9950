#include "tools/movetool.h"

#include "GUI/buttonwidget.h"
#include "tools/boxselectingagent.h"
#include "tools/polyselectingagent.h"
#include "utils/resourceimages.h"

MoveTool::MoveTool()
    : BaseTool(tr("Select"), QStringLiteral("SELECT"), resourceImage(QStringLiteral(":/img/move_btn_icon.png")))
{
}

MoveTool::~MoveTool() = default;

void MoveTool::setContext(ToolsController *controller)
{
    BaseTool::setContext(controller);
    m_rectangleAgent = std::make_unique<BoxSelectingAgent>(controller);
    m_polygonAgent = std::make_unique<PolySelectingAgent>(controller);
}

IToolAgent *MoveTool::currentAgent()
{
    switch (m_mode) {
    case RectangleMode:
        return m_rectangleAgent.get();
    case PolygonMode:
        return m_polygonAgent.get();
    default:
        return nullptr;
    }
}

int MoveTool::flags() const
{
    return AllGroups;
}

bool MoveTool::isApplicable(MapPrimitive *)
{
    return true;
}

// The three mode buttons; the tool always starts in normal mode.
QList<QWidget *> MoveTool::createWidgets()
{
    const struct
    {
        const char *picture;
        void (MoveTool::*slot)(bool);
    } modes[] = {
        {":/img/images/selectNormal.png", &MoveTool::normalToggle},
        {":/img/images/selectRect.png", &MoveTool::selectToggle},
        {":/img/images/selectFree.png", &MoveTool::select2Toggle},
    };
    const int group = ButtonWidget::freeGroup();
    QList<QWidget *> widgets;
    for (const auto &mode : modes) {
        auto *button = new ButtonWidget(tr(""), nullptr, resourceImage(QLatin1String(mode.picture)), QImage());
        button->setFixedSize(46, 46);
        button->setCheckable(true);
        button->setGroup(group);
        connect(button, &ButtonWidget::toggled, this, mode.slot);
        widgets.append(button);
    }
    static_cast<ButtonWidget *>(widgets.first())->push();
    return widgets;
}

void MoveTool::normalToggle(bool on)
{
    if (on)
        m_mode = NormalMode;
}

void MoveTool::selectToggle(bool on)
{
    if (on)
        m_mode = RectangleMode;
}

void MoveTool::select2Toggle(bool on)
{
    if (on)
        m_mode = PolygonMode;
}
