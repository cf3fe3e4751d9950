/*
 * Builds the multi-display panel and drives the output window from the screens the user picks. The
 * panel stacks a note label, a frame holding a ScreenAvailableArranger, and a row with the info
 * label, a hidden Refresh button and a Close button. Screen additions, removals and geometry
 * changes all call refresh. Refresh rebuilds and re-arranges the arranger, then reloads the stored
 * selection from the project properties. Each arrange calls back into placeOutput, which updates
 * the labels and, only while driving, moves the first output window over the selected area or
 * hides it. Closing the panel writes the selection back to the project before clearing the
 * replaced-display note.
 */
#include "multidisplaysettings.h"

#include "mainformeventfilter.h"
#include "mainwindow.h"
#include "project.h"
#include "screenavailablearranger.h"
#include "screenwindow.h"
#include "theme.h"
#include "utils/loadreport.h"
#include "utils/recordio.h"
#include "utils/workcontext.h"

#include <QCloseEvent>
#include <QDataStream>
#include <QDebug>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

// Key in m_project->properties under which saveLayout writes, and loadLayout reads, the selection
// block.
const QString BlockKey = QStringLiteral("MDISP");

// Four qint32 each.
constexpr int RectBytes = 16;

// Shared look of the row's buttons. NoFocus keeps a click from taking the keyboard focus.
QPushButton *panelButton(const QString &text, const char *name, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setMinimumSize(100, 32);
    button->setMaximumWidth(170);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

// The null parent makes the panel a top-level window of its own, which placeOverEditor then
// positions.
MultiDisplaySettings::MultiDisplaySettings(Project *project)
    : QWidget(nullptr)
    , m_project(project)
{
    setObjectName(QStringLiteral("MultiDisplaySettings"));
    setWindowTitle(QStringLiteral("Multi-display output settings"));
    resize(580, 435);
    // Showing the panel leaves the editor active; only bringUp activates it on purpose.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    // Keys pressed while the panel has them pass through the main window's key forwarder, when one
    // exists.
    if (mainWindowInstance && mainWindowInstance->keyForwarder())
        installEventFilter(mainWindowInstance->keyForwarder());

    auto *outer = new QVBoxLayout(this);
    outer->setObjectName(QStringLiteral("verticalLayout_2"));
    outer->setSpacing(0);
    outer->setContentsMargins(8, 8, 8, 8);
    m_labelNote = new QLabel(this);
    m_labelNote->setObjectName(QStringLiteral("labelNote"));
    m_labelNote->setWordWrap(true);
    m_labelNote->setContentsMargins(0, 0, 0, 8);
    outer->addWidget(m_labelNote);
    auto *frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("screensAvailable"));
    frame->setFrameShape(QFrame::NoFrame);
    frame->setFrameShadow(QFrame::Raised);
    outer->addWidget(frame, 1);

    auto *row = new QWidget(this);
    row->setObjectName(QStringLiteral("widget"));
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setObjectName(QStringLiteral("horizontalLayout"));
    rowLayout->setSpacing(8);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    m_labelInfo = new QLabel(QStringLiteral("TextLabel"), row);
    m_labelInfo->setObjectName(QStringLiteral("labelInfo"));
    m_refreshButton = panelButton(QStringLiteral("Refresh"), "refreshButton", row);
    // Hidden, yet still connected below; the same refresh runs automatically on every screen
    // change.
    m_refreshButton->hide();
    m_closeButton = panelButton(QStringLiteral("Close"), "pushButtonClose", row);
    rowLayout->addWidget(m_labelInfo, 1);
    rowLayout->addWidget(m_refreshButton);
    rowLayout->addWidget(m_closeButton);
    outer->addWidget(row);

    m_arranger = new ScreenAvailableArranger(frame);
    m_arranger->rebuildScreens();
    m_arranger->arrange();
    // Assigned after the first arrange, so the arrange at construction runs without calling
    // placeOutput.
    m_arranger->onArranged = [this] { placeOutput(); };
    auto *frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    frameLayout->addWidget(m_arranger);
    QFont infoFont = themeTitleFont;
    infoFont.setPixelSize(14);
    m_labelInfo->setFont(infoFont);
    m_labelNote->setFont(infoFont);

    // As a close from the frame: closeEvent keeps the choice.
    connect(m_closeButton, &QPushButton::clicked, this, &QWidget::close);
    // A new screen is watched before the refresh, so later geometry changes of that screen refresh
    // too.
    connect(qApp, &QGuiApplication::screenAdded, this, [this](QScreen *screen) {
        watchScreen(screen);
        refresh();
    });
    connect(qApp, &QGuiApplication::screenRemoved, this, &MultiDisplaySettings::refresh);
    // Screens present at construction; later ones are covered by the screenAdded handler above.
    for (QScreen *screen : QGuiApplication::screens())
        watchScreen(screen);
    connect(m_refreshButton, &QPushButton::clicked, this, &MultiDisplaySettings::refresh);
    // Gives the labels their first text, since no arrange has called placeOutput yet.
    updateInfo();
}

void MultiDisplaySettings::showEvent(QShowEvent *event)
{
    // Lets bringUp centre the panel over the editor only before its first showing; later it
    // reopens where it was.
    m_shownOnce = true;
    QWidget::showEvent(event);
}

void MultiDisplaySettings::watchScreen(QScreen *screen)
{
    connect(screen, &QScreen::geometryChanged, this, &MultiDisplaySettings::refresh);
}

// At most one window is ever added. The flag is set even when the project has no context or no
// window, so later calls never retry. Every other method uses only the first entry of m_windows.
void MultiDisplaySettings::addOutputWindow()
{
    if (m_windowAdded)
        return;
    WorkContext *context = m_project->context();
    if (ScreenWindow *window = context ? screenWindowOf(context) : nullptr)
        m_windows.append(window);
    m_windowAdded = true;
}

void MultiDisplaySettings::placeOverEditor()
{
    // Only while hidden, so a visible panel is never moved. Example: a 580 x 435 panel has the
    // centre (289, 217), so centring it on an editor whose frame centre is (960, 540) moves its
    // top left to (671, 323).
    if (!isVisible() && mainWindowInstance) {
        // Over the editor: a window of its own, it would otherwise open at
        // the top left of the screen where no window manager places it.
        QRect placed(QPoint(), size());
        placed.moveCenter(mainWindowInstance->frameGeometry().center());
        move(placed.topLeft());
    }
}

void MultiDisplaySettings::showAndRefresh()
{
    // Placed before show because placeOverEditor acts only while the panel is still hidden.
    placeOverEditor();
    show();
    refresh();
}

void MultiDisplaySettings::bringUp()
{
    if (!isVisible()) {
        if (!m_shownOnce)
            placeOverEditor();
        show();
    }
    // Raised and activated even when already visible, to pull it in front of other windows.
    raise();
    activateWindow();
}

void MultiDisplaySettings::closeEvent(QCloseEvent *event)
{
    // Saved first because any later refresh reloads the stored block; without this, the user's
    // current clicks would be replaced by the older stored choice.
    saveLayout();
    setReplacedDisplay(false);
    QWidget::closeEvent(event);
}

void MultiDisplaySettings::restoreQuietly()
{
    // Refresh loads the stored selection, so the validity test below sees the restored choice.
    refresh();
    // Nothing chosen yet: the panel is where the user chooses.
    if (!m_arranger->selectedArea.isValid())
        showAndRefresh();
}

void MultiDisplaySettings::hideOutput()
{
    // The output window is hidden together with the panel.
    if (!m_windows.isEmpty())
        m_windows.first()->hide();
    hide();
}

void MultiDisplaySettings::updateOutput()
{
    if (!m_windows.isEmpty())
        m_windows.first()->update();
}

QOpenGLFramebufferObject *MultiDisplaySettings::outputFramebuffer() const
{
    // Null when addOutputWindow found no window.
    return m_windows.isEmpty() ? nullptr : m_windows.first()->mainFramebuffer();
}

QSize MultiDisplaySettings::outputSize() const
{
    // An invalid size of -1 x -1 when there is no window.
    return m_windows.isEmpty() ? QSize(-1, -1) : m_windows.first()->size();
}

// The block is a qint32 count followed by that many QRects. It stores the arranger's selection
// list, not the derived selectedArea. The stream version is fixed so that loadLayout decodes the
// same encoding.
void MultiDisplaySettings::saveLayout()
{
    QByteArray block;
    QDataStream stream(&block, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_5_3);
    stream << qint32(m_arranger->selection.size());
    for (const QRect &rect : qAsConst(m_arranger->selection))
        stream << rect;
    m_project->properties.insert(BlockKey, block);
}

void MultiDisplaySettings::loadLayout()
{
    // With no stored block, the arranger keeps its current selection.
    if (!m_project->properties.contains(BlockKey))
        return;
    QDataStream stream(m_project->properties.value(BlockKey));
    stream.setVersion(QDataStream::Qt_5_3);
    qint32 count = 0;
    stream >> count;
    // A failed count read, or a count that countFits rejects at 16 bytes per rectangle, leaves the
    // arranger untouched and is noted in the load report.
    if (stream.status() != QDataStream::Ok || !RecordIO::countFits(stream, count, RectBytes)) {
        qWarning() << "The multi-display layout in the project is damaged and was not read";
        LoadReport::note(tr("The multi-display layout is damaged and was not read."));
        return;
    }
    QList<QRect> selection;
    for (qint32 i = 0; i < count; ++i) {
        QRect rect;
        stream >> rect;
        selection.append(rect);
    }
    // The arranger is rebuilt and re-arranged so that selectedArea and the output follow the
    // loaded list.
    m_arranger->selection = selection;
    m_arranger->rebuildScreens();
    m_arranger->arrange();
}

void MultiDisplaySettings::refresh()
{
    // Whenever the project holds the block, loadLayout then replaces the arranger's selection with
    // the stored one.
    m_arranger->rebuildScreens();
    m_arranger->arrange();
    loadLayout();
}

void MultiDisplaySettings::updateInfo()
{
    // An invalid area is shown as 0 x 0. The render resolution comes from the project, not from
    // the screens.
    const QRect area = m_arranger->selectedArea;
    const QSize target = m_project->targetSize;
    m_labelInfo->setText(QStringLiteral("Total output screen: %1 x %2\nProject render resolution: %3 x %4")
                             .arg(area.isValid() ? area.width() : 0)
                             .arg(area.isValid() ? area.height() : 0)
                             .arg(target.width())
                             .arg(target.height()));
    updateNote();
}

void MultiDisplaySettings::setReplacedDisplay(bool replaced)
{
    // Stored before updateInfo so that the note rebuilt there sees the new value.
    m_replacedDisplay = replaced;
    updateInfo();
}

void MultiDisplaySettings::updateNote()
{
    QStringList lines;
    // Each applicable message is one line; with none, the label is hidden so it takes no space.
    if (m_replacedDisplay)
        lines << tr("The display output (F5) was closed: the multi-display output replaces it.");
    if (!m_arranger->selectedArea.isValid())
        lines << tr("No screen is chosen yet: click the screens that the output is to cover.");
    m_labelNote->setText(lines.join(QLatin1Char('\n')));
    m_labelNote->setVisible(!lines.isEmpty());
}

void MultiDisplaySettings::placeOutput()
{
    // The labels update on every arrange, even when the window is not moved.
    updateInfo();
    // Without a window, or while not driving, the output window is left exactly where it is.
    if (m_windows.isEmpty() || !m_driving)
        return;
    ScreenWindow *window = m_windows.first();
    if (m_arranger->selectedArea.isValid())
        window->place(m_arranger->selectedArea);
    else if (window->isVisible())
        window->hide();
}
