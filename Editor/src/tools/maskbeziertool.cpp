/*
 * Sets the type of the selected mask points through three checkable buttons, and shows the focused
 * point's type on them whenever the canvas focus changes, without applying it. Canvas editing of
 * the handles is left to its MaskBezierAgent. Button i sets the type its toggle slot stands for.
 * focusChanged picks the button by using the focused point's type value as that index.
 */
#include "tools/maskbeziertool.h"

#include "GUI/buttonwidget.h"
#include "canvas.h"
#include "primitives/area.h"
#include "project.h"
#include "tools/maskbezieragent.h"
#include "tools/maskediting.h"
#include "utils/resourceimages.h"

#include <QSignalBlocker>

namespace {

constexpr int OptionButtonSize = 46;
// The icons are in button order, index for index with the toggle slots in createWidgets.
const char *const TypeImages[] = {":/img/images/linearCorner.png", ":/img/images/bezier1.png",
                                  ":/img/images/bezier2.png"};

} // namespace

MaskBezierTool::MaskBezierTool()
    : BaseTool(tr("Bezier"), QStringLiteral("BEZIER"), resourceImage(QStringLiteral(":/img/images/bezier_btn_icon.png")))
{
}

MaskBezierTool::~MaskBezierTool() = default;

void MaskBezierTool::setContext(ToolsController *controller)
{
    BaseTool::setContext(controller);
    // The base context is set first so the agent is built against it. Each call replaces the
    // agent, and without a canvas the focus connection is not made.
    m_agent = std::make_unique<MaskBezierAgent>(controller, this);
    if (Canvas *canvas = this->canvas())
        connect(canvas, &Canvas::focusChanged, this, &MaskBezierTool::focusChanged);
}

IToolAgent *MaskBezierTool::currentAgent()
{
    return m_agent.get();
}

QString MaskBezierTool::statusHint() const
{
    return tr("Mask Bezier: select a mask point, then press a type button (corner, bezier, smooth); drag the dots of a "
              "bezier point to bend its curve.");
}

int MaskBezierTool::flags() const
{
    return OutputMasks | InputMasks;
}

bool MaskBezierTool::isApplicable(MapPrimitive *primitive)
{
    return primitive && primitive->category == MapPrimitive::CategorySlice;
}

void MaskBezierTool::activate()
{
    // On activation the buttons show the type of the point already focused.
    focusChanged();
}

void MaskBezierTool::deactivate()
{
}

QList<QWidget *> MaskBezierTool::createWidgets()
{
    // Exactly one of the three shows pushed once one was pushed.
    const int group = ButtonWidget::freeGroup();
    void (MaskBezierTool::*const toggles[])(bool) = {&MaskBezierTool::linearToggle, &MaskBezierTool::bezierToggle,
                                                   &MaskBezierTool::bezier2Toggle};
    QList<QWidget *> widgets;
    for (int type = 0; type < 3; ++type) {
        auto *button = new ButtonWidget(QString(), nullptr, resourceImage(QLatin1String(TypeImages[type])), QImage());
        button->setMinimumSize(OptionButtonSize, OptionButtonSize);
        button->setMaximumSize(OptionButtonSize, OptionButtonSize);
        button->setCheckable(true);
        if (group > 0)
            button->setGroup(group);
        connect(button, &ButtonWidget::toggled, this, toggles[type]);
        // Each call makes new buttons and overwrites the stored ones that typeButton and
        // focusChanged use.
        m_buttons[type] = button;
        widgets.append(button);
    }
    return widgets;
}

ButtonWidget *MaskBezierTool::typeButton(int type) const
{
    return type >= 0 && type < 3 ? m_buttons[type].data() : nullptr;
}

void MaskBezierTool::linearToggle(bool on)
{
    // Only the press that turns a button on acts; turning one off sets nothing.
    if (on)
        setSelectedPointsType(PathPoint::Linear);
}

void MaskBezierTool::bezierToggle(bool on)
{
    if (on)
        setSelectedPointsType(PathPoint::Bezier);
}

void MaskBezierTool::bezier2Toggle(bool on)
{
    if (on)
        setSelectedPointsType(PathPoint::Smooth);
}

void MaskBezierTool::setSelectedPointsType(int type)
{
    Canvas *canvas = this->canvas();
    Project *project = this->project();
    if (!canvas || !project)
        return;
    // Only entries on an Area with a figure group are changed: a negative group, or one past the
    // slice's figure list on the shown side, is skipped. Each changed slice is invalidated, and
    // the canvas is repainted once at the end.
    for (const SelectedPoint &entry : canvas->selectedPoints()) {
        auto *slice = qobject_cast<Area *>(entry.primitive);
        if (entry.group < 0 || !slice)
            continue;
        QList<VectorFigure> &figures = MaskEditing::figures(slice, project->inputMode);
        if (entry.group >= figures.size())
            continue;
        figures[entry.group].setPointType(entry.index, type);
        slice->invalidate();
    }
    canvas->requestRepaint();
}

void MaskBezierTool::focusChanged()
{
    Canvas *canvas = this->canvas();
    // Nothing is shown before createWidgets has made the buttons or while the tool is not active.
    if (!isActive() || !canvas || !m_buttons[0])
        return;
    const CanvasSelection &selection = canvas->editSelection;
    const ControlPoint *focus = selection.point(PointRef{selection.focusedItem, selection.focusedPoint});
    // A focused point with a negative group is not a mask point.
    if (!focus || focus->group < 0)
        return;
    auto *slice = qobject_cast<Area *>(selection.items.at(selection.focusedItem).primitive);
    if (!slice || slice->category != MapPrimitive::CategorySlice)
        return;
    const QList<VectorFigure> &figures = MaskEditing::figures(slice, project()->inputMode);
    if (focus->group >= figures.size() || focus->index < 0 || focus->index >= figures.at(focus->group).path.size())
        return;
    // A type value outside 0 to 2 finds no button and leaves the buttons as they are.
    ButtonWidget *button = typeButton(figures.at(focus->group).path.at(focus->index).type);
    if (!button)
        return;
    // Shown, not applied: no type is set by this click.
    const QSignalBlocker quiet(button);
    button->click();
}
