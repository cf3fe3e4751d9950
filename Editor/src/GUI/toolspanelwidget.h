#pragma once

#include <QWidget>

class QGridLayout;
class QStackedWidget;
class ToggleButtonWidget;

// The panel of tool buttons in the main window's control column: one page
// for each of the four situations made of the editing side (input or
// output) and what is edited (slices or masks), each with the two switches
// on top and a group grid below that the tools controller fills.
//
// The panel mirrors the project's two modes. The main window connects
// inputModeChanged/editModeChanged to the project's setters, and the
// project's own change signals to followInputMode/followEditMode, which move
// the switches without changing the page.
class ToolsPanelWidget : public QWidget
{
    Q_OBJECT

public:
    enum { PageCount = 4 };

    explicit ToolsPanelWidget(bool inputMode = false, int editMode = 0, QWidget *parent = nullptr);

    bool inputMode() const { return m_inputMode; }
    // 0 slices, 1 vector-mask points.
    int editMode() const { return m_editMode; }
    int currentPage() const;
    // The page for a side and an editing mode: input 0 (slices) or 3 (masks),
    // output 1 (slices) or 2 (masks).
    static int pageFor(bool inputMode, int editMode);

    // The grid of page `page` that takes the tool buttons, two per row.
    QGridLayout *groupGrid(int page) const;
    QStackedWidget *stack() const { return m_stack; }
    ToggleButtonWidget *sideSwitch(int page) const;
    ToggleButtonWidget *editSwitch(int page) const;

signals:
    // The user chose another side or editing mode (true: slice editing).
    void inputModeChanged(bool inputMode);
    void editModeChanged(bool sliceEditing);

public slots:
    void inputToggle(bool inputMode);
    void modeToggle(bool sliceEditing);
    void followInputMode(bool inputMode);
    void followEditMode(bool sliceEditing);

private:
    QWidget *buildPage(int page);
    void showCurrentPage();

    bool m_inputMode = false;
    int m_editMode = 0;
    QStackedWidget *m_stack = nullptr;
    QGridLayout *m_groupGrids[PageCount] = {};
    ToggleButtonWidget *m_sideSwitches[PageCount] = {};
    ToggleButtonWidget *m_editSwitches[PageCount] = {};
};
