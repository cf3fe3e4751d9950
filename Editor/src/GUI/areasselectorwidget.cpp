/*
 * Keeps a tree of the project's primitives in step with the project. rebuild recreates every row
 * from orderedPrimitives, m_items maps each id to its row, and m_expandedStates carries each row's
 * expanded state across a rebuild by id. Choosing a row sets the project's current primitive,
 * selects it alone on the canvas and emits currentPrimitiveChanged, which returns through
 * currentChangedOutside to the row that is already current. Icon requests from the work context
 * are queued and merged by a single-shot timer before every row's icon is asked anew of the icon
 * engine.
 */
#include "areasselectorwidget.h"

#include "GUI/areaiconengine.h"
#include "canvas.h"
#include "colors.h"
#include "primitives/mapprimitive.h"
#include "project.h"
#include "utils/workcontext.h"

#include <QSignalBlocker>
#include <QTreeWidget>
#include <QVBoxLayout>

AreasSelectorWidget::AreasSelectorWidget(WorkContext *context, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
    , m_tree(new QTreeWidget(this))
{
    QFont panelFont = appColors->font();
    panelFont.setPixelSize(12);
    setFont(panelFont);
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    setContentsMargins(0, 0, 0, 0);
    // Equal minimum and maximum fix the panel at 166 pixels wide.
    setMinimumWidth(PanelWidth);
    setMaximumWidth(PanelWidth);
    setMinimumHeight(RowIconSide);

    m_tree->setHeaderHidden(true);
    m_tree->setIconSize(QSize(RowIconSide, RowIconSide));
    m_tree->setIndentation(8);
    m_tree->setAllColumnsShowFocus(true);
    m_tree->setRootIsDecorated(false);
    m_tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_tree);

    m_iconTimer.setSingleShot(true);
    // start() on a running single-shot timer restarts it, so a burst of requests ends in one
    // updateIcons 250 ms after the last request.
    m_iconTimer.setInterval(IconRefreshDelayMs);

    // Queued: edits ask for icons while the geometry is still changing; the
    // request is served after the current event, and the timer merges a
    // burst of them into one refresh.
    connect(m_context, &WorkContext::refreshIcons, this, &AreasSelectorWidget::updateIconsSlot,
            Qt::QueuedConnection);
    connect(&m_iconTimer, &QTimer::timeout, this, &AreasSelectorWidget::updateIcons);
    // These connections are made only when a project exists at construction.
    if (Project *project = m_context->project) {
        connect(project, &Project::currentPrimitiveChanged, this, &AreasSelectorWidget::currentChangedOutside);
        connect(project, &Project::areasChanged, this, &AreasSelectorWidget::areasChanged);
    }
    connect(m_tree, &QTreeWidget::itemSelectionChanged, this, &AreasSelectorWidget::itemSelectionChanged);

    rebuild();
}

void AreasSelectorWidget::setCurrentArea(int id)
{
    m_tree->setCurrentItem(m_items.value(id));
}

void AreasSelectorWidget::updateIcons()
{
    // Every row, group members included, asks the icon engine again; the engine returns stored
    // icons where they are still current.
    for (auto it = m_items.cbegin(); it != m_items.cend(); ++it)
        it.value()->setIcon(0, iconOf(it.key()));
    update();
}

void AreasSelectorWidget::updateIconsSlot()
{
    m_iconTimer.start();
}

void AreasSelectorWidget::areasChanged()
{
    rebuild();
    // False: when the current primitive lost its row in the rebuild, no row stays current.
    showProjectCurrent(false);
}

void AreasSelectorWidget::currentChangedOutside()
{
    showProjectCurrent(true);
}

void AreasSelectorWidget::itemSelectionChanged()
{
    QTreeWidgetItem *item = m_tree->currentItem();
    Project *project = m_context->project;
    if (!item || !project)
        return;
    const int id = item->data(0, Qt::UserRole).toInt();
    // Choosing the row of the primitive that is already current emits nothing.
    if (project->currentPrimitive && project->currentPrimitive->id() == id)
        return;
    // An id no longer among the primitives makes the current primitive null.
    project->currentPrimitive = project->primitives.value(id);
    // The list, the parameters, the canvas and the commands that work on
    // "the selected slices" agree on the one chosen here.
    if (Canvas *canvas = canvasOf(m_context))
        canvas->selectOnly(project->currentPrimitive);
    emit project->currentPrimitiveChanged();
}

void AreasSelectorWidget::areasChangedByCanvas(QVector<MapPrimitive *> primitives)
{
    Q_UNUSED(primitives)
    update();
}

void AreasSelectorWidget::rebuild()
{
    // Blocked so that clearing and refilling the tree does not reach itemSelectionChanged and
    // change the project's current primitive.
    const QSignalBlocker blocker(m_tree);
    // The expanded state of every old row is saved by id before clear() deletes the rows.
    m_expandedStates.clear();
    for (auto it = m_items.cbegin(); it != m_items.cend(); ++it)
        m_expandedStates.insert(it.key(), it.value()->isExpanded());
    m_items.clear();
    m_tree->clear();

    const QList<MapPrimitive *> topLevel =
        m_context->project ? m_context->project->orderedPrimitives(true) : QList<MapPrimitive *>();
    // The primitive drawn last, over all others, heads the list.
    for (auto it = topLevel.crbegin(); it != topLevel.crend(); ++it) {
        MapPrimitive *primitive = *it;
        QTreeWidgetItem *item = makeItem(primitive);
        m_tree->addTopLevelItem(item);
        if (primitive->childIds().isEmpty())
            continue;
        for (MapPrimitive *member : primitive->childPrimitives()) {
            // A damaged file may list a member twice, or the group in itself.
            if (m_items.contains(member->id()))
                continue;
            // A group that gained a member opens to show it.
            if (!m_expandedStates.contains(member->id()))
                m_expandedStates.remove(primitive->id());
            item->addChild(makeItem(member));
        }
        // Groups open by default; the loop below then restores each saved state, except for a
        // group whose entry was dropped above because it gained a member. Example: group 5 was
        // collapsed and member 9 is new, so 5's entry is removed and it stays open.
        item->setExpanded(true);
    }

    // Saved ids of primitives that have no row now are skipped.
    for (auto it = m_expandedStates.cbegin(); it != m_expandedStates.cend(); ++it) {
        if (QTreeWidgetItem *item = m_items.value(it.key()))
            item->setExpanded(it.value());
    }
    update();
}

QTreeWidgetItem *AreasSelectorWidget::makeItem(MapPrimitive *primitive)
{
    auto *item = new QTreeWidgetItem;
    item->setText(0, primitive->name);
    item->setIcon(0, iconOf(primitive->id()));
    // The id stored here is what itemSelectionChanged reads back to find the primitive.
    item->setData(0, Qt::UserRole, primitive->id());
    m_items.insert(primitive->id(), item);
    return item;
}

QIcon AreasSelectorWidget::iconOf(int id) const
{
    // No icon engine yet gives empty icons; the next refresh fills them.
    return m_context->iconEngine ? m_context->iconEngine->icon(id) : QIcon();
}

void AreasSelectorWidget::showProjectCurrent(bool keepWhenMissing)
{
    const MapPrimitive *current = m_context->project ? m_context->project->currentPrimitive : nullptr;
    QTreeWidgetItem *item = current ? m_items.value(current->id()) : nullptr;
    if (!item && keepWhenMissing)
        return;
    // Blocked so that following the project does not write the choice back to the project.
    const QSignalBlocker blocker(m_tree);
    m_tree->setCurrentItem(item);
}
