/*
 * Switches the Select tool between three modes held in m_mode. Normal mode has no agent, while the
 * rectangle and polygon modes hand events to a BoxSelectingAgent or a PolySelectingAgent. Both
 * agents are built in setContext, so until then currentAgent returns null for every mode. Each
 * mode button's slot acts only on the toggle that turns it on: it stores the mode and emits
 * statusHintChanged, so the hint text follows the mode. flags and isApplicable let the tool work
 * on all groups and every primitive.
 */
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
    // Any m_mode other than the two band modes, NormalMode included, gives no agent, which leaves
    // the mouse to the canvas.
    switch (m_mode) {
    case RectangleMode:
        return m_rectangleAgent.get();
    case PolygonMode:
        return m_polygonAgent.get();
    default:
        return nullptr;
    }
}

QString MoveTool::statusHint() const
{
    switch (m_mode) {
    case RectangleMode:
        return tr("Rectangle select: drag a band over points to select them (Shift adds to the selection); a point "
                  "under the mouse is dragged instead.");
    case PolygonMode:
        return tr("Free-hand select: draw a loop around points to select them (Shift adds to the selection); a point "
                  "under the mouse is dragged instead.");
    default:
        return tr("Select: click a point or label to select it (Shift adds), drag to move (Alt: no snapping, Ctrl: the "
                  "current slice only); drag empty canvas to pan.");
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
    // One group is taken per call and shared by all three buttons built below.
    const int group = ButtonWidget::freeGroup();
    QList<QWidget *> widgets;
    // Each table entry gives a button's picture and the slot its toggled signal drives, so adding
    // a mode means adding one row and one slot.
    for (const auto &mode : modes) {
        auto *button = new ButtonWidget(tr(""), nullptr, resourceImage(QLatin1String(mode.picture)), QImage());
        button->setFixedSize(46, 46);
        button->setCheckable(true);
        button->setGroup(group);
        connect(button, &ButtonWidget::toggled, this, mode.slot);
        widgets.append(button);
    }
    // The first table entry is the normal-mode button, so a fresh set of buttons starts with it
    // pushed.
    static_cast<ButtonWidget *>(widgets.first())->push();
    return widgets;
}

void MoveTool::normalToggle(bool on)
{
    // Off toggles are ignored, so a button going up never changes the mode; only the button going
    // down does, and the hint is refreshed with it.
    if (on) {
        m_mode = NormalMode;
        emit statusHintChanged();
    }
}

void MoveTool::selectToggle(bool on)
{
    if (on) {
        m_mode = RectangleMode;
        emit statusHintChanged();
    }
}

void MoveTool::select2Toggle(bool on)
{
    if (on) {
        m_mode = PolygonMode;
        emit statusHintChanged();
    }
}
