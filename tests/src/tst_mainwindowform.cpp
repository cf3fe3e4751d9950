/*
 * Builds the main window's form on a plain QMainWindow and checks it against fixed expectations:
 * window size and title, the nesting of its layouts, the order and names of every menu's entries,
 * shortcuts, check states, tips, menu roles, which object owns each action, and the custom grid
 * dialog's form. Each test makes its own Form, so no test sees another's changes. The data-driven
 * tests pair a `_data` slot that lists one row per action or menu with a slot that fetches the row
 * and looks that object up by name, failing with the name when it is absent.
 */
#include "ui_formcustomgrid.h"
#include "ui_mainwindow.h"
#include "testsupport.h"

#include <QMainWindow>
#include <QMenuBar>
#include <QStatusBar>

// The main window's form on a plain QMainWindow: what the user sees of the
// menus before the main window's own set-up adds status tips and connections.
class TestMainWindowForm : public QObject
{
    Q_OBJECT

private slots:
    void windowAndLayout();
    void menuBarOrder();
    void menuEntries_data();
    void menuEntries();
    void shortcuts_data();
    void shortcuts();
    void checkStates_data();
    void checkStates();
    void tips_data();
    void tips();
    void rolesAndVisibility();
    void everyActionOwnedByWindowWithItsContext();
    void customGridForm();
};

namespace {

// Holds the window and the generated form together: `window` is declared before `ui`, so it exists
// by the time the constructor body runs `setupUi`, which creates the widgets and actions as
// children of `window`. `ui` holds only pointers to those children, so they stay valid for as long
// as the Form does.
struct Form
{
    Form() { ui.setupUi(&window); }

    // Finds an action by object name among the window's direct children only. An action parented
    // to a menu or a sub-widget gives null here, which the callers report through `QVERIFY2` with
    // the name.
    QAction *action(const QString &name) const
    {
        return window.findChild<QAction *>(name, Qt::FindDirectChildrenOnly);
    }

    QMainWindow window;
    Ui::MainWindow ui;
};

// Separators show as empty names, sub-menus by the sub-menu's own name.
QStringList entryNames(const QMenu *menu)
{
    // Names are listed in `menu->actions()` order, so comparing lists checks both the entries and
    // their order. For example, the Project menu's first entry is listed as "menu_New", the name
    // of its sub-menu.
    QStringList names;
    for (const QAction *entry : menu->actions()) {
        if (entry->isSeparator())
            names << QString();
        else if (entry->menu())
            names << entry->menu()->objectName();
        else
            names << entry->objectName();
    }
    return names;
}

// Flattens a menu tree depth-first into its leaf actions. Separators are skipped, and an entry
// that opens a sub-menu is replaced by that sub-menu's own leaves. A menu that holds only
// separators or nothing at all, such as Syphon or Spout, adds no actions.
void collectActions(const QMenu *menu, QList<QAction *> &out)
{
    for (QAction *entry : menu->actions()) {
        if (entry->isSeparator())
            continue;
        if (entry->menu())
            collectActions(entry->menu(), out);
        else
            out << entry;
    }
}

} // namespace

void TestMainWindowForm::windowAndLayout()
{
    Form form;
    QCOMPARE(form.window.size(), QSize(800, 600));
    QCOMPARE(form.window.windowTitle(), QStringLiteral("ORBEL 2"));
    QCOMPARE(form.window.toolButtonStyle(), Qt::ToolButtonTextOnly);
    QVERIFY(!form.window.unifiedTitleAndToolBarOnMac());
    QCOMPARE(form.window.centralWidget(), form.ui.centralWidget);
    QCOMPARE(form.window.statusBar(), form.ui.statusBar);
    QCOMPARE(form.window.menuBar(), form.ui.menuBar);

    // The outer layout has no spacing and only an 8-pixel top margin. It holds the inner layout
    // first, which in turn places the controls frame before the canvas frame.
    QCOMPARE(form.ui.horizontalLayout_2->spacing(), 0);
    QCOMPARE(form.ui.horizontalLayout_2->contentsMargins(), QMargins(0, 8, 0, 0));
    QCOMPARE(form.ui.horizontalLayout_2->indexOf(form.ui.horizontalLayout), 0);
    QCOMPARE(form.ui.horizontalLayout->spacing(), 0);
    QCOMPARE(form.ui.horizontalLayout->indexOf(form.ui.frameControls), 0);
    QCOMPARE(form.ui.horizontalLayout->indexOf(form.ui.frameCanvas), 1);

    // Equal minimum and maximum widths fix the controls panel at 242 pixels, so resizing the
    // window changes only the canvas frame's width.
    QCOMPARE(form.ui.frameControls->minimumWidth(), 242);
    QCOMPARE(form.ui.frameControls->maximumWidth(), 242);
    QCOMPARE(form.ui.frameControls->frameShape(), QFrame::NoFrame);
    QCOMPARE(form.ui.frameControls->frameShadow(), QFrame::Plain);
    // Only the start of the status tip is compared, so the rest of its text can change without
    // failing this test.
    QVERIFY(form.ui.frameControls->statusTip().startsWith(QStringLiteral("Mouse double click")));
    QCOMPARE(form.ui.frameCanvas->contextMenuPolicy(), Qt::NoContextMenu);
    QCOMPARE(form.ui.frameCanvas->frameShadow(), QFrame::Plain);
    QCOMPARE(form.ui.statusBar->contextMenuPolicy(), Qt::NoContextMenu);
    QVERIFY(!form.ui.menuBar->isDefaultUp());
}

void TestMainWindowForm::menuBarOrder()
{
    Form form;
    QStringList titles;
    // The menu bar's entries are compared by their shown text, while `menuEntries` compares object
    // names.
    for (const QAction *entry : form.ui.menuBar->actions())
        titles << entry->text();
    QCOMPARE(titles, (QStringList{"Project", "Edit", "Source", "Destination", "Settings", "View", "Help"}));
}

void TestMainWindowForm::menuEntries_data()
{
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("entries");

    // A default-constructed string stands for a separator, which is exactly what `entryNames`
    // yields for one.
    const QString sep;
    QTest::newRow("project") << "menuProject" << "Project"
        << QStringList{"menu_New", "actionLoad", "actionSave", sep, "action3dImport", "actionImgExport", sep,
                       "actionExit"};
    // `title()` returns the raw text, so the mnemonic ampersand is part of the expected title.
    QTest::newRow("new") << "menu_New" << "&New"
        << QStringList{"actionWith_one_quad", "actionWith_1x2", "actionWith_1x3", "actionWith_2x2",
                       "actionWith_custom_grid", "actionWith_radial_grid"};
    QTest::newRow("edit") << "menuEdit" << "Edit"
        << QStringList{"actionUndo", "actionRedo", sep, "actionCopy", "actionPaste", "actionSelect_All", sep,
                       "actionSolo_edit", "actionSync_IO_edit", sep, "actionLock", "menuReorder", "menuRotate",
                       "actionMake_equal_IO"};
    QTest::newRow("reorder") << "menuReorder" << "Reorder" << QStringList{"actionMove_up", "actionMove_down"};
    QTest::newRow("rotate") << "menuRotate" << "Rotate the Input"
        << QStringList{"actionRotate_CC", "actionRotate_CCW", sep, "actionFlip_Horizontal", "actionFlip_Vertical"};
    QTest::newRow("sources") << "menuSources" << "Source"
        << QStringList{"actionManager", sep, "actionInputNone", "actionInputFFGL", "actionInputImage",
                       "actionInputMovie", "actionSourceColor", "actionInputKinect", "menuSyphon", "menuSpout",
                       "menuQMLsketchMenu", "menuCaptureDevices", "menuAdjustment_patterns"};
    // Syphon's form holds a single separator, and Spout's holds no entries at all.
    QTest::newRow("syphon") << "menuSyphon" << "Syphon" << QStringList{sep};
    QTest::newRow("spout") << "menuSpout" << "Spout" << QStringList{};
    QTest::newRow("qml") << "menuQMLsketchMenu" << "QML" << QStringList{"actionOpenQMLsketch", sep};
    QTest::newRow("capture") << "menuCaptureDevices" << "Capture devices" << QStringList{sep};
    QTest::newRow("patterns") << "menuAdjustment_patterns" << "Adjustment patterns"
        << QStringList{"actionPattern_0", "actionPattern_1", "actionPattern_2", "actionPattern_3", "actionPattern_4"};
    QTest::newRow("destinations") << "menuDestinations" << "Destination"
        << QStringList{"actionOutputFFGL", "actionOutputNone", "actionOutputDisplay", "actionOutputMultiDisplay",
                       "actionOutputSyphon", "actionSpoutDst", "actionDestPixelDevices", "actionOutSettings"};
    QTest::newRow("settings") << "menuSettings_2" << "Settings"
        << QStringList{"actionLiveMode", "actionAllow_to_drag_outside", "menuAutostart_options", "menuColor_scheme"};
    QTest::newRow("autostart") << "menuAutostart_options" << "Autostart options"
        << QStringList{"actionSetAutoLoading", "actionResetAutoLoad", "actionStartMedia"};
    QTest::newRow("scheme") << "menuColor_scheme" << "Color scheme"
        << QStringList{"actionStyle0", "actionStyle1", "actionStyle2", "actionStyle3"};
    QTest::newRow("view") << "menuView" << "View"
        << QStringList{"actionZoom_In", "actionZoom_Out", "actionZoomReset", sep, "menuOutput_overlay",
                       "actionShowLabels", "actionShowSliceContent", "menuGuides", "actionShow_Tools_panel", sep,
                       "actionImage_background", "actionLock_aspect_ration"};
    QTest::newRow("overlay") << "menuOutput_overlay" << "Output overlay"
        << QStringList{"actionContrast_edge_mode", "actionShow_mouse_cursor", "actionShow_vertices",
                       "actionShow_grid", "actionShowInfo"};
    QTest::newRow("guides") << "menuGuides" << "Show guide lines"
        << QStringList{"actionGuide1_2", "actionGuide1_3", "actionGuide1_4"};
    QTest::newRow("help") << "menuHelp" << "Help" << QStringList{"actionHelp", "actionAbout"};
}

void TestMainWindowForm::menuEntries()
{
    QFETCH(QString, menu);
    QFETCH(QString, title);
    QFETCH(QStringList, entries);

    Form form;
    // Unlike `Form::action`, this search is recursive, because sub-menus are children of their
    // parent menus and not of the window.
    const QMenu *found = form.window.findChild<QMenu *>(menu);
    QVERIFY2(found, qPrintable(menu));
    QCOMPARE(found->title(), title);
    QCOMPARE(entryNames(found), entries);
}

void TestMainWindowForm::shortcuts_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("shortcut");

    QTest::newRow("new one quad") << "actionWith_one_quad" << "Ctrl+Shift+N";
    QTest::newRow("load") << "actionLoad" << "Ctrl+L";
    QTest::newRow("redo") << "actionRedo" << "Ctrl+Shift+Z";
    QTest::newRow("rotate cw") << "actionRotate_CC" << "Ctrl+[";
    QTest::newRow("rotate ccw") << "actionRotate_CCW" << "Ctrl+]";
    QTest::newRow("flip vertical") << "actionFlip_Vertical" << "Ctrl+Left";
    QTest::newRow("make equal") << "actionMake_equal_IO" << "Ctrl+/";
    QTest::newRow("help") << "actionHelp" << "F1";
    QTest::newRow("no source") << "actionInputNone" << "Ctrl+Backspace";
    QTest::newRow("media manager") << "actionManager" << "F8";
    // F7 is the main window's key, which only switches on: the entry, which
    // toggles, shows it in its text and has no shortcut.
    QTest::newRow("pixel mapping") << "actionDestPixelDevices" << "";
    QTest::newRow("output settings") << "actionOutSettings" << "Ctrl+O";
    QTest::newRow("pattern 4") << "actionPattern_4" << "Ctrl+4";
    QTest::newRow("zoom in") << "actionZoom_In" << "+";
    QTest::newRow("zoom out") << "actionZoom_Out" << "-";
    QTest::newRow("highlight") << "actionContrast_edge_mode" << "E";
    QTest::newRow("lock") << "actionLock" << "L";
    QTest::newRow("solo edit set later") << "actionSolo_edit" << "";
}

void TestMainWindowForm::shortcuts()
{
    QFETCH(QString, action);
    QFETCH(QString, shortcut);

    Form form;
    const QAction *found = form.action(action);
    QVERIFY2(found, qPrintable(action));
    // PortableText gives the same string on every platform; for example, Ctrl stays "Ctrl" on
    // macOS instead of becoming a symbol. An action with no shortcut yields an empty string, which
    // is what the rows with "" expect.
    QCOMPARE(found->shortcut().toString(QKeySequence::PortableText), shortcut);
}

void TestMainWindowForm::checkStates_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("checkable");
    QTest::addColumn<bool>("checked");

    // Only the slice-content entry starts checked. The other checkable rows start unchecked, and
    // the last two rows are plain commands that cannot be checked.
    QTest::newRow("slice content") << "actionShowSliceContent" << true << true;
    QTest::newRow("info checked later") << "actionShowInfo" << true << false;
    QTest::newRow("tools panel") << "actionShow_Tools_panel" << true << false;
    QTest::newRow("solo edit") << "actionSolo_edit" << true << false;
    QTest::newRow("sync io") << "actionSync_IO_edit" << true << false;
    QTest::newRow("live mode") << "actionLiveMode" << true << false;
    QTest::newRow("pixel mapping") << "actionDestPixelDevices" << true << false;
    QTest::newRow("style") << "actionStyle2" << true << false;
    QTest::newRow("guide") << "actionGuide1_3" << true << false;
    QTest::newRow("aspect") << "actionLock_aspect_ration" << true << false;
    QTest::newRow("lock is a command") << "actionLock" << false << false;
    QTest::newRow("display") << "actionOutputDisplay" << false << false;
}

void TestMainWindowForm::checkStates()
{
    QFETCH(QString, action);
    QFETCH(bool, checkable);
    QFETCH(bool, checked);

    Form form;
    const QAction *found = form.action(action);
    QVERIFY2(found, qPrintable(action));
    QCOMPARE(found->isCheckable(), checkable);
    QCOMPARE(found->isChecked(), checked);
}

void TestMainWindowForm::tips_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("toolTip");
    QTest::addColumn<QString>("statusTip");

    // An empty expected status tip means the form sets none for that action.
    QTest::newRow("load") << "actionLoad" << "Load" << "Load orbel file.";
    QTest::newRow("help") << "actionHelp" << "Shortcut keys" << "";
    QTest::newRow("manager") << "actionManager" << "To open the window of the media manager." << "";
    QTest::newRow("live mode") << "actionLiveMode" << "Lock all for the Show (except OSC control)" << "";
    QTest::newRow("vertices") << "actionShow_vertices" << "Show vertices of slices" << "";
    QTest::newRow("about") << "actionAbout" << "About" << "About the program.";
}

void TestMainWindowForm::tips()
{
    QFETCH(QString, action);
    QFETCH(QString, toolTip);
    QFETCH(QString, statusTip);

    Form form;
    const QAction *found = form.action(action);
    QVERIFY2(found, qPrintable(action));
    QCOMPARE(found->toolTip(), toolTip);
    QCOMPARE(found->statusTip(), statusTip);
}

void TestMainWindowForm::rolesAndVisibility()
{
    Form form;
    // AboutRole lets Qt move the About entry into the application menu on macOS. NoRole keeps
    // Select All where the form puts it, rather than letting Qt guess a role from its text.
    QCOMPARE(form.ui.actionAbout->menuRole(), QAction::AboutRole);
    QCOMPARE(form.ui.actionSelect_All->menuRole(), QAction::NoRole);
    QCOMPARE(form.ui.actionSelect_All->priority(), QAction::HighPriority);
    // The aspect-lock entry stays in the View menu's list of entries but is hidden, whereas the
    // Kinect source entry is shown.
    QVERIFY(!form.ui.actionLock_aspect_ration->isVisible());
    QVERIFY(form.ui.actionInputKinect->isVisible());
}

void TestMainWindowForm::everyActionOwnedByWindowWithItsContext()
{
    Form form;
    QList<QAction *> actions;
    // Every menu-bar entry is expected to open a menu; its whole tree is walked to gather the leaf
    // actions.
    for (const QAction *entry : form.ui.menuBar->actions())
        collectActions(entry->menu(), actions);
    // The number of actions owned directly by the window must equal the number of leaf entries
    // reached through the menus. An extra window action that appears in no menu would make the
    // counts differ.
    QCOMPARE(form.window.findChildren<QAction *>(QString(), Qt::FindDirectChildrenOnly).size(), actions.size());

    // These five actions use `Qt::ApplicationShortcut`, so their keys work while any window of the
    // application is active. Every other action uses `Qt::WindowShortcut`, which fires only while
    // the main window is active.
    const QStringList applicationWide{"actionLoad", "actionSave", "actionHelp", "actionContrast_edge_mode",
                                      "actionSelect_All"};
    for (const QAction *entry : qAsConst(actions)) {
        // Each action's parent must be the window itself, not the menu that shows it, which is
        // what lets `Form::action` find it among the window's direct children.
        QCOMPARE(entry->parent(), &form.window);
        const Qt::ShortcutContext expected =
            applicationWide.contains(entry->objectName()) ? Qt::ApplicationShortcut : Qt::WindowShortcut;
        QVERIFY2(entry->shortcutContext() == expected, qPrintable(entry->objectName()));
    }
}

void TestMainWindowForm::customGridForm()
{
    // Builds the custom grid form on its own bare dialog, without the main window.
    QDialog dialog;
    Ui::formCustomGrid ui;
    ui.setupUi(&dialog);

    QCOMPARE(dialog.objectName(), QStringLiteral("formCustomGrid"));
    // WindowModal blocks input only to the dialog's parent window chain, not to the whole
    // application.
    QCOMPARE(dialog.windowModality(), Qt::WindowModal);
    QCOMPARE(dialog.size(), QSize(320, 180));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Custom grid..."));
    QCOMPARE(dialog.font().family(), QStringLiteral("Lucida Console"));
    QCOMPARE(dialog.font().pointSize(), 10);

    // Both sides at most 32 keep a grid within 1024 slices.
    for (const QSpinBox *spin : {ui.spinX, ui.spinY}) {
        QCOMPARE(spin->minimum(), 1);
        QCOMPARE(spin->maximum(), 32);
        // Both spin boxes start at 3, so an unchanged dialog describes a 3 by 3 grid.
        QCOMPARE(spin->value(), 3);
    }
    // Only the width spin box is checked for a minimum height of 32.
    QCOMPARE(ui.spinX->minimumHeight(), 32);
    QCOMPARE(ui.label->text(), QStringLiteral("by width"));
    QCOMPARE(ui.label_2->text(), QStringLiteral("by height"));
    QCOMPARE(ui.label_3->text(), QStringLiteral("Values from 1 to 32"));
    QCOMPARE(ui.label_3->indent(), 9);
    QCOMPARE(ui.btnOk->text(), QStringLiteral("OK"));
    // With `autoDefault` off, the OK button does not become the default button when it gets focus,
    // so pressing Enter does not press it just because it is focused.
    QVERIFY(!ui.btnOk->autoDefault());
    QVERIFY(!ui.btnOk->isFlat());
    QCOMPARE(ui.btnCancel->text(), QStringLiteral("Cancel"));
}

ORBEL_TEST_MAIN(TestMainWindowForm)

#include "tst_mainwindowform.moc"
