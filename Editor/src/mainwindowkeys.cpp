// The main window's own keys and the help page that lists them together with
// the OSC addresses and the command-line parameters. Keys reach the map when
// no shortcut took them first: in the main window itself and in the windows
// that forward their keys (MainFormEventFilter). Most keys stand for a
// command of the form, so they act as the command's menu entry does.

#include "mainwindow.h"
#include "ui_mainwindow.h"
#include "ui_shortkeysdialog.h"

#include "GUI/areasselectorwidget.h"
#include "GUI/buttonevents.h"
#include "canvas.h"
#include "commandline.h"
#include "destinations/pixeldestination.h"
#include "osc/oscport.h"
#include "primitives/mapprimitive.h"
#include "project.h"
#include "utils/workcontext.h"

#include <QAction>
#include <QApplication>
#include <QCommandLineParser>
#include <QDebug>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMap>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QShortcutEvent>
#include <QTextStream>

namespace {

const char HelpPage[] = ":/help/shortkeys.html";

// Keys that trigger one command of the form, whatever the modifiers.
struct ActionKey
{
    int key;
    QAction *Ui::MainWindow::*action;
};

const ActionKey ActionKeys[] = {
    {Qt::Key_C, &Ui::MainWindow::actionShow_mouse_cursor},
    {Qt::Key_E, &Ui::MainWindow::actionContrast_edge_mode},
    {Qt::Key_F, &Ui::MainWindow::actionShowSliceContent},
    {Qt::Key_G, &Ui::MainWindow::actionShow_grid},
    {Qt::Key_H, &Ui::MainWindow::actionShowInfo},
    {Qt::Key_L, &Ui::MainWindow::actionLock},
    {Qt::Key_N, &Ui::MainWindow::actionZoomReset},
    {Qt::Key_V, &Ui::MainWindow::actionShow_vertices},
    {Qt::Key_W, &Ui::MainWindow::actionShowLabels},
    // The keys the help page and the commands' status tips name beside the
    // commands' own Ctrl shortcuts.
    {Qt::Key_U, &Ui::MainWindow::actionMove_up},
    {Qt::Key_J, &Ui::MainWindow::actionMove_down},
    {Qt::Key_BracketLeft, &Ui::MainWindow::actionRotate_CC},
    {Qt::Key_BracketRight, &Ui::MainWindow::actionRotate_CCW},
    {Qt::Key_Question, &Ui::MainWindow::actionMake_equal_IO},
    {Qt::Key_F2, &Ui::MainWindow::actionInputImage},
    {Qt::Key_F3, &Ui::MainWindow::actionInputMovie},
    {Qt::Key_F4, &Ui::MainWindow::actionSourceColor},
    {Qt::Key_F5, &Ui::MainWindow::actionOutputDisplay},
    {Qt::Key_F6, &Ui::MainWindow::actionOutputMultiDisplay},
    {Qt::Key_F8, &Ui::MainWindow::actionManager},
};

// Exactly these modifiers: a keypad or Alt modifier on top spoils the match.
bool hasOnly(const QKeyEvent *event, Qt::KeyboardModifiers modifiers)
{
    return event->modifiers() == modifiers;
}

// The help lines of every listener at the port, listener by listener in the
// order of their smallest address prefix; each listener once, however many
// prefixes it stands under.
QString oscHelpText(const OSCPort *port)
{
    if (!port)
        return QString();
    const QHash<QString, OSCListener *> listeners = port->listeners();
    QStringList prefixes = listeners.keys();
    prefixes.sort();
    QSet<const OSCListener *> listed;
    QString text;
    for (const QString &prefix : prefixes) {
        const OSCListener *listener = listeners.value(prefix);
        if (!listener || listed.contains(listener))
            continue;
        listed.insert(listener);
        for (const QString &line : listener->helpLines())
            text += line.toHtmlEscaped() + QStringLiteral("<br/>");
        text += QStringLiteral("<br/>");
    }
    return text;
}

// The parameters as the command line's own help prints them; escaped, since
// value names such as <agentKeyString> would otherwise be read as markup.
QString commandLineHelpText()
{
    QCommandLineParser parser;
    setupCommandLine(&parser);
    QString text = parser.helpText();
    // The usage line names the program as it was started, often with a long
    // path that cannot wrap: the program's name says what matters.
    const QStringList arguments = QCoreApplication::arguments();
    if (!arguments.isEmpty()) {
        const QString started = arguments.first();
        const int at = text.indexOf(started);
        if (at >= 0)
            text.replace(at, started.size(), QFileInfo(started).fileName());
    }
    return text.toHtmlEscaped();
}

QString readHelpPage()
{
    QFile file(QString::fromLatin1(HelpPage));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qWarning() << "The help page" << HelpPage << "could not be read";
        return QString();
    }
    QTextStream stream(&file);
    stream.setCodec("UTF-8");
    return stream.readAll();
}

} // namespace

void MainWindow::applyKeyMap(QKeyEvent *event)
{
    const int key = event->key();
    if (key >= Qt::Key_0 && key <= Qt::Key_9) {
        selectByDigit(event);
        return;
    }
    for (const ActionKey &entry : ActionKeys) {
        if (entry.key == key) {
            (ui->*entry.action)->activate(QAction::Trigger);
            event->accept();
            return;
        }
    }

    auto *canvas = canvasOf(context);
    switch (key) {
    case Qt::Key_B:
        if (hasOnly(event, Qt::ControlModifier)) {
            ui->actionLiveMode->activate(QAction::Trigger);
            event->accept();
            return;
        }
        break;
    case Qt::Key_Z:
        // Undo and redo go on to the base handler, which ignores the key.
        if (hasOnly(event, Qt::ControlModifier)) {
            event->accept();
            ui->actionUndo->activate(QAction::Trigger);
        } else if (hasOnly(event, Qt::ControlModifier | Qt::ShiftModifier)) {
            event->accept();
            ui->actionRedo->activate(QAction::Trigger);
        }
        break;
    case Qt::Key_Tab:
        context->project->selectNext();
        if (canvas)
            canvas->clearSelection();
        if (areasSelector)
            areasSelector->itemSelectionChanged();
        event->accept();
        return;
    case Qt::Key_Backtab:
        context->project->selectPrevious();
        if (canvas)
            canvas->clearSelection();
        event->accept();
        return;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        // The canvas takes them itself when it has the keyboard; from the
        // rest of the window they scale the current slice all the same.
        event->accept();
        if (canvas)
            canvas->scaleCurrentByPage(key == Qt::Key_PageUp);
        return;
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        // The Edit menu's "Delete", for the keys that reach the window from
        // the canvas rather than through the shortcut.
        if (hasOnly(event, Qt::NoModifier) || hasOnly(event, Qt::KeypadModifier)) {
            event->accept();
            deleteSelection();
            return;
        }
        break;
    case Qt::Key_F1:
        event->accept();
        showHelp();
        return;
    case Qt::Key_F7:
        // Switches the pixel output on beside the current one and shows its
        // window, never off, wherever the key is pressed: the menu entry,
        // which toggles, only shows the key (it is no shortcut of it). An
        // agent editor has no pixel output.
        event->accept();
        setSecondaryDestination(true, m_pixelOutput);
        return;
    default:
        break;
    }
    QMainWindow::keyPressEvent(event);
}

bool MainWindow::triggerShortcut(const QKeyEvent *event)
{
    const int key = event->key();
    if (key == 0 || key == Qt::Key_unknown || key == Qt::Key_Control || key == Qt::Key_Shift || key == Qt::Key_Alt
        || key == Qt::Key_Meta)
        return false;
    // A key of the keypad matches the shortcut of its plain key, as Qt's
    // shortcut map has it.
    const QKeySequence pressed(key | int(event->modifiers() & ~Qt::KeypadModifier));
    const QList<QAction *> actions = findChildren<QAction *>();
    for (QAction *action : actions) {
        // Shortcuts of one widget (a list's own keys) belong to that widget.
        if (!action->isEnabled() || !action->isVisible() || action->shortcutContext() == Qt::WidgetShortcut
            || action->shortcutContext() == Qt::WidgetWithChildrenShortcut)
            continue;
        if (action->shortcuts().contains(pressed)) {
            action->activate(QAction::Trigger);
            return true;
        }
    }
    // The keys that the window's own widgets grabbed (Q adds a slice, I and
    // O switch the side), as Qt's shortcut map gives them in the active
    // window: to a shown and enabled widget, as a shortcut event.
    for (const ButtonEvents::GrabbedShortcut &grab : ButtonEvents::grabbedShortcuts(this)) {
        if (grab.sequence != pressed || !grab.widget->isVisible() || !grab.widget->isEnabled())
            continue;
        QShortcutEvent shortcut(grab.sequence, grab.id);
        if (QCoreApplication::sendEvent(grab.widget, &shortcut))
            return true;
    }
    return false;
}

// 1 to 9 pick the first nine primitives in draw order (group members
// included), 0 the tenth.
void MainWindow::selectByDigit(QKeyEvent *event)
{
    event->ignore();
    QMainWindow::keyPressEvent(event);
    if (event->isAccepted())
        return;

    const int key = event->key();
    const int index = key == Qt::Key_0 ? 9 : key - Qt::Key_1;
    Project *project = context->project;
    const QList<MapPrimitive *> ordered = project->orderedPrimitives(false);
    if (index < project->primitives.size() && index < ordered.size()) {
        MapPrimitive *chosen = ordered.at(index);
        // The key selects its slice also when it is current already, so that
        // what works on the selection (export "Selected") takes it.
        if (auto *canvas = canvasOf(context))
            canvas->selectOnly(chosen);
        if (chosen != project->currentPrimitive) {
            project->currentPrimitive = chosen;
            emit project->currentPrimitiveChanged();
        }
    }
    event->accept();
}

void MainWindow::on_actionHelp_triggered()
{
    showHelp();
}

void MainWindow::showHelp()
{
    QApplication::setActiveWindow(this);
    if (!helpDialog)
        buildHelpDialog();
    helpDialog->show();
}

// The page is filled when it is first shown and again when OSC input goes
// on or off; between those it shows the OSC addresses as they stood then.
void MainWindow::buildHelpDialog()
{
    helpDialog = new QDialog(this);
    auto *form = new Ui::ShortKeysDialog;
    form->setupUi(helpDialog);
    connect(helpDialog, &QObject::destroyed, [form] { delete form; });
    helpDialog->setPalette(palette());
    helpDialog->setModal(false);

    const QString page = helpPageText();

    // The text wraps at the window's width: the label follows the scroll
    // area's width. The window is at least as wide as the lines that cannot
    // wrap (the command line's), in the fonts at hand, as far as the screen
    // allows; beyond that the horizontal scroll bar shows the rest.
    helpLabel = form->label;
    helpLabel->setTextFormat(Qt::RichText);
    helpLabel->setText(page);
    QScrollArea *area = form->scrollArea;
    const int needed = form->scrollAreaWidgetContents->minimumSizeHint().width()
                       + area->verticalScrollBar()->sizeHint().width() + 2 * area->frameWidth();
    const QScreen *screen = this->screen();
    const int available = screen ? screen->availableGeometry().width() * 9 / 10 : needed;
    area->setMinimumWidth(qMin(needed, available));
}

QString MainWindow::helpPageText() const
{
    QString page = readHelpPage();
    page.replace(QLatin1String("OSCSTATE"), oscInputStateText().toHtmlEscaped());
    page.replace(QLatin1String("OSCLISTENERS"), oscHelpText(context->oscPort));
    page.replace(QLatin1String("ORBELCLPARAMS"), commandLineHelpText());
    return page;
}

QString MainWindow::oscInputStateText() const
{
    const OSCPort *port = context->oscPort;
    if (!port)
        return QString();
    if (port->isBound())
        return QStringLiteral("OSC input is on: listening on UDP port %1.").arg(port->localPort());
    const QString reason = port->offReason();
    if (!reason.isEmpty()) {
        return QStringLiteral("OSC input is off: %1; the editor tries again every %2 s.")
            .arg(reason)
            .arg(port->bindRetryInterval() / 1000.0);
    }
    return QStringLiteral("OSC input listens on UDP port %1 once the start is complete.").arg(port->localPort());
}

void MainWindow::showOSCInputState(bool on)
{
    // Input that started at once needs no word; once it was off, the label
    // stays to say that it is on again.
    if (!on || oscStateLabel->isVisible()) {
        oscStateLabel->setText(oscInputStateText());
        oscStateLabel->setStyleSheet(on ? QString() : QStringLiteral("QLabel { color: #FF6040 }"));
        // Clearing the style sheet gives the label the application's font
        // back; it keeps the status bar's, as the FPS label beside it.
        if (context->fpsLabel)
            oscStateLabel->setFont(context->fpsLabel->font());
        oscStateLabel->show();
    }
    if (helpLabel)
        helpLabel->setText(helpPageText());
}
