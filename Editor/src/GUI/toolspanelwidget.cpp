/*
 * Builds four like pages in a QStackedWidget, each with its own side switch, edit switch and empty
 * group grid, and shows the page pageFor picks for the stored side and edit mode. Toggling a
 * switch runs inputToggle or modeToggle, which store the mode, emit a change signal only when it
 * differs, and recompute the page. Those signals are wired back to every page's matching switch
 * through setFirst, so the four copies agree without re-emitting. followInputMode and
 * followEditMode set the stored mode and the switches but leave the page where it is.
 */
#include "toolspanelwidget.h"

#include "togglebuttonwidget.h"
#include "utils/resourceimages.h"

#include <QGridLayout>
#include <QStackedWidget>
#include <QVBoxLayout>

ToolsPanelWidget::ToolsPanelWidget(bool inputMode, int editMode, QWidget *parent)
    : QWidget(parent)
    , m_inputMode(inputMode)
    , m_editMode(editMode)
{
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    m_stack = new QStackedWidget(this);
    // Pages are added in index order, so stack index, page number and array slot coincide.
    for (int page = 0; page < PageCount; ++page)
        m_stack->addWidget(buildPage(page));
    m_stack->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Minimum);
    m_stack->setContentsMargins(0, 0, 0, 0);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stack);
    layout->addStretch();
    setFocusPolicy(Qt::NoFocus);
    // The tools controller starts on the output side with slices.
    m_stack->setCurrentIndex(1);
}

QWidget *ToolsPanelWidget::buildPage(int page)
{
    auto *widget = new QWidget;
    widget->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    if (page == PageCount - 1)
        widget->setContentsMargins(0, 0, 0, 0);
    auto *grid = new QGridLayout(widget);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(8);

    auto *side = new ToggleButtonWidget(QStringLiteral("&INPUT"), QStringLiteral("&OUTPUT"), widget,
                                        resourceImage(QStringLiteral(":/img/images/io_btn_icon.png")));
    // buildPage reads m_inputMode and m_editMode, which the initialiser list sets before the loop
    // runs.
    side->setFirst(m_inputMode);
    side->setFirstShortcut(QKeySequence(QStringLiteral("I")));
    side->setSecondShortcut(QKeySequence(QStringLiteral("O")));
    side->setStatusTip(tr("To switch the editor to the video output/input mode, shortkey 'O/I'"));
    // The user's toggle reaches inputToggle; inputModeChanged comes back through setFirst to all
    // four pages' side switches, and setFirst emits nothing, so no loop forms.
    connect(side, &ToggleButtonWidget::toggled, this, &ToolsPanelWidget::inputToggle);
    connect(this, &ToolsPanelWidget::inputModeChanged, side, &ToggleButtonWidget::setFirst);
    grid->addWidget(side, 0, 0);

    auto *edit = new ToggleButtonWidget(QStringLiteral("&SLICE"), QStringLiteral("&MASK"), widget,
                                        resourceImage(QStringLiteral(":/img/images/sm_btn_icon.png")));
    // Edit mode 0 (slices) is the first half, SLICE.
    edit->setFirst(m_editMode == 0);
    edit->setFirstShortcut(QKeySequence(QStringLiteral("S")));
    edit->setSecondShortcut(QKeySequence(QStringLiteral("M")));
    connect(edit, &ToggleButtonWidget::toggled, this, &ToolsPanelWidget::modeToggle);
    connect(this, &ToolsPanelWidget::editModeChanged, edit, &ToggleButtonWidget::setFirst);
    grid->addWidget(edit, 1, 0);

    auto *group = new QGridLayout;
    group->setContentsMargins(0, 0, 0, 0);
    group->setSpacing(2);
    group->setColumnStretch(0, 1);
    group->setColumnStretch(1, 1);
    // Tools go in a nested grid with two equally stretched columns; row 3's stretch keeps the rows
    // above at the top.
    grid->addLayout(group, 2, 0);
    grid->setRowStretch(3, 1);

    // Kept per page for groupGrid, sideSwitch and editSwitch.
    m_groupGrids[page] = group;
    m_sideSwitches[page] = side;
    m_editSwitches[page] = edit;
    return widget;
}

int ToolsPanelWidget::pageFor(bool inputMode, int editMode)
{
    if (inputMode)
        return editMode == 1 ? 3 : 0;
    return editMode == 1 ? 2 : 1;
}

int ToolsPanelWidget::currentPage() const
{
    return m_stack->currentIndex();
}

QGridLayout *ToolsPanelWidget::groupGrid(int page) const
{
    // Out-of-range pages give null.
    return (page >= 0 && page < PageCount) ? m_groupGrids[page] : nullptr;
}

ToggleButtonWidget *ToolsPanelWidget::sideSwitch(int page) const
{
    return (page >= 0 && page < PageCount) ? m_sideSwitches[page] : nullptr;
}

ToggleButtonWidget *ToolsPanelWidget::editSwitch(int page) const
{
    return (page >= 0 && page < PageCount) ? m_editSwitches[page] : nullptr;
}

void ToolsPanelWidget::showCurrentPage()
{
    m_stack->setCurrentIndex(pageFor(m_inputMode, m_editMode));
}

void ToolsPanelWidget::inputToggle(bool inputMode)
{
    // The signal is emitted only on a change, while the page is recomputed in any case.
    if (inputMode != m_inputMode) {
        m_inputMode = inputMode;
        emit inputModeChanged(inputMode);
    }
    showCurrentPage();
}

void ToolsPanelWidget::modeToggle(bool sliceEditing)
{
    // toggled(true) means the first half, SLICE, which is edit mode 0.
    const int editMode = sliceEditing ? 0 : 1;
    if (editMode != m_editMode) {
        m_editMode = editMode;
        emit editModeChanged(sliceEditing);
    }
    showCurrentPage();
}

void ToolsPanelWidget::followInputMode(bool inputMode)
{
    m_inputMode = inputMode;
    // The constructor fills all four slots, and setFirst emits no toggle, so the page stays as it
    // was.
    for (ToggleButtonWidget *side : m_sideSwitches)
        side->setFirst(inputMode);
}

void ToolsPanelWidget::followEditMode(bool sliceEditing)
{
    m_editMode = sliceEditing ? 0 : 1;
    for (ToggleButtonWidget *edit : m_editSwitches)
        edit->setFirst(sliceEditing);
}
