/*
 * Tests AreasSelectorWidget, the tree that lists a project's primitives with their icons and keeps
 * its current row in step with the project. SelectorScene builds a project of top-level slices and
 * one group whose member list runs against id order, with an engine drawing the icons in the
 * test's GL context. The widget rebuilds its tree whenever the project changes its areas, putting
 * the last added primitive first, nesting members under their group and keeping each group's
 * expanded state. Selection runs both ways, from the project's current primitive to the tree and
 * from a chosen row to the project. Icon refreshes requested by the preview are gathered into one
 * run of a single-shot timer.
 */
#include "iconsupport.h"
#include "projectfixture.h"
#include "testsupport.h"

#include "GUI/areaiconengine.h"
#include "GUI/areasselectorwidget.h"
#include "primitives/area.h"
#include "primitives/groupprimitives.h"
#include "project.h"
#include "theme.h"
#include "utils/workcontext.h"

#include <QSignalSpy>
#include <QTreeWidget>

#include <memory>

using orbeltest::GLTestContext;
using orbeltest::ProjectFixture;

namespace {

// Slices a and b, group G with members M2 and M1 (listed in that order,
// against their ids), then slice c on top; with an icon engine drawing in
// the test's context. The project names the top-level slices itself.
struct SelectorScene
{
    // The engine is set up before any primitive exists, so each icon can be drawn as soon as the
    // widget asks for it.
    explicit SelectorScene(QOpenGLContext *gl)
    {
        fx.context.canvasContext = gl;
        fx.context.iconEngine = &engine;
        engine.initializeGL();
        Project &p = *fx.project;
        a = addSlice();
        b = addSlice();
        group = new GroupPrimitives(&fx.context);
        group->name = QStringLiteral("G");
        m1 = p.createArea();
        m2 = p.createArea();
        m1->name = QStringLiteral("M1");
        m2->name = QStringLiteral("M2");
        m1->setGroupId(group->id());
        m2->setGroupId(group->id());
        // Members are listed M2 then M1 while M1 has the lower id, so the tree order has to follow
        // the list, not the ids.
        group->setChildIds({m2->id(), m1->id()});
        p.addPrimitives({group, m1, m2});
        c = addSlice();
        // Updating every primitive builds the meshes the engine needs to draw slice icons instead
        // of black squares.
        for (MapPrimitive *primitive : p.primitives)
            primitive->updateGeometry();
    }

    // Unregisters the engine before the members are destroyed.
    ~SelectorScene() { fx.context.iconEngine = nullptr; }

    Area *addSlice()
    {
        Area *slice = fx.project->createArea();
        fx.project->addPrimitive(slice);
        return slice;
    }

    // A new member appended to the group.
    Area *addMember(const QString &name)
    {
        // The member joins the group's list before it is added to the project; the existing
        // members keep their order and the new one comes last.
        Area *member = fx.project->createArea();
        member->name = name;
        member->setGroupId(group->id());
        group->setChildIds(group->childIds() + QList<int>{member->id()});
        fx.project->addPrimitive(member);
        return member;
    }

    ProjectFixture fx;
    AreaIconEngine engine{&fx.context};
    Area *a = nullptr;
    Area *b = nullptr;
    GroupPrimitives *group = nullptr;
    Area *m1 = nullptr;
    Area *m2 = nullptr;
    Area *c = nullptr;
};

// Flattens two levels of the tree, marking child rows with two leading spaces; deeper levels are
// not read.
QStringList rowNames(const QTreeWidget *tree)
{
    QStringList names;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *top = tree->topLevelItem(i);
        names << top->text(0);
        for (int k = 0; k < top->childCount(); ++k)
            names << QStringLiteral("  ") + top->child(k)->text(0);
    }
    return names;
}

// The primitive's id is kept in column 0 under Qt::UserRole; a missing item gives -1.
int idOf(const QTreeWidgetItem *item)
{
    return item ? item->data(0, Qt::UserRole).toInt() : -1;
}

} // namespace

class TestAreasSelectorWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void panelLook();
    void treeListsLastDrawnFirstWithMembers();
    void damagedMemberListGivesOneRowEach();
    void expandedStateKeptAcrossRebuild();
    void currentRowFollowsProject();
    void selectingRowSetsProjectCurrent();
    void setCurrentAreaGoesThroughSelection();
    void refreshBurstGivesOneIconUpdate();

private:
    std::unique_ptr<GLTestContext> m_gl;
};

void TestAreasSelectorWidget::initTestCase()
{
    m_gl = std::make_unique<GLTestContext>();
    QVERIFY(m_gl->isValid());
    orbeltest::prepareSliceIcons();
}

void TestAreasSelectorWidget::cleanupTestCase()
{
    m_gl.reset();
}

void TestAreasSelectorWidget::panelLook()
{
    ProjectFixture fx;
    AreasSelectorWidget selector(&fx.context);
    // Equal minimum and maximum fix the panel's width at 166 pixels.
    QCOMPARE(selector.minimumWidth(), 166);
    QCOMPARE(selector.maximumWidth(), 166);
    QCOMPARE(selector.minimumHeight(), 46);
    QCOMPARE(selector.focusPolicy(), Qt::ClickFocus);
    QVERIFY(selector.hasMouseTracking());
    QCOMPARE(selector.font().pixelSize(), 12);
    QCOMPARE(selector.font().family(), themeFont.family());
    QTreeWidget *tree = selector.tree();
    QVERIFY(tree->isHeaderHidden());
    // The icon size matches the engine's 46x46 icons.
    QCOMPARE(tree->iconSize(), QSize(46, 46));
    QCOMPARE(tree->indentation(), 8);
    QVERIFY(tree->allColumnsShowFocus());
    QVERIFY(!tree->rootIsDecorated());
    QCOMPARE(tree->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(tree->selectionMode(), QAbstractItemView::SingleSelection);
    QCOMPARE(tree->topLevelItemCount(), 0);
    QVERIFY(!selector.iconTimer()->isActive());
    QVERIFY(selector.iconTimer()->isSingleShot());
    // The icon timer is single-shot at 250 ms and idle until a refresh is requested.
    QCOMPARE(selector.iconTimer()->interval(), 250);
}

void TestAreasSelectorWidget::treeListsLastDrawnFirstWithMembers()
{
    SelectorScene scene(m_gl->context());
    AreasSelectorWidget selector(&scene.fx.context);
    QTreeWidget *tree = selector.tree();

    // Added in the order a, b, group with its members, c, the rows run in reverse with c first,
    // and M2 and M1 appear only under G, never at the top level.
    const QStringList expected = {scene.c->name, "G", "  M2", "  M1", scene.b->name, scene.a->name};
    QCOMPARE(rowNames(tree), expected);
    // The names must all differ, so that the order comparison cannot pass because two rows share a
    // name.
    QCOMPARE(QSet<QString>(expected.cbegin(), expected.cend()).size(), expected.size());
    QVERIFY(selector.itemOf(scene.group->id())->isExpanded());
    // Every primitive, members included, has its own row carrying its id and name.
    for (MapPrimitive *primitive : scene.fx.project->primitives) {
        QTreeWidgetItem *item = selector.itemOf(primitive->id());
        QVERIFY(item);
        QCOMPARE(idOf(item), primitive->id());
        QCOMPARE(item->text(0), primitive->name);
        // Rows carry the engine's icon: the slices' own, cached.
        QCOMPARE(item->icon(0).cacheKey(), primitive->icon().cacheKey());
        QVERIFY(!item->icon(0).isNull());
    }
    // An id that names no primitive has no row.
    QCOMPARE(selector.itemOf(scene.fx.project->idCounter + 5), nullptr);
}

void TestAreasSelectorWidget::damagedMemberListGivesOneRowEach()
{
    SelectorScene scene(m_gl->context());
    const int groupId = scene.group->id();
    // The damaged list names M2 twice and the group itself; the tree must still show each member
    // once and must not nest the group inside itself.
    scene.group->setChildIds({scene.m2->id(), groupId, scene.m1->id(), scene.m2->id()});
    AreasSelectorWidget selector(&scene.fx.context);

    // mid(1, 3) skips c's row, the first.
    QCOMPARE(rowNames(selector.tree()).mid(1, 3), QStringList({"G", "  M2", "  M1"}));
    // The group stays a top-level row, second after c.
    QCOMPARE(selector.itemOf(groupId), selector.tree()->topLevelItem(1));
}

void TestAreasSelectorWidget::expandedStateKeptAcrossRebuild()
{
    SelectorScene scene(m_gl->context());
    AreasSelectorWidget selector(&scene.fx.context);
    const int groupId = scene.group->id();

    // Collapsed by the user: stays collapsed when another slice comes.
    selector.itemOf(groupId)->setExpanded(false);
    // Adding a slice rebuilds the tree, and the new slice becomes the first row.
    Area *d = scene.addSlice();
    QCOMPARE(selector.tree()->topLevelItem(0), selector.itemOf(d->id()));
    QVERIFY(!selector.itemOf(groupId)->isExpanded());

    // The same group gaining a member opens to show it.
    scene.addMember(QStringLiteral("M3"));
    // The rebuild after the new member reopens the group even though the user had closed it.
    QTreeWidgetItem *group = selector.itemOf(groupId);
    QVERIFY(group->isExpanded());
    QCOMPARE(group->childCount(), 3);
    QCOMPARE(group->child(2)->text(0), QStringLiteral("M3"));

    // Expanded stays expanded.
    emit scene.fx.project->areasChanged();
    // A plain rebuild with no new member keeps the group open.
    QVERIFY(selector.itemOf(groupId)->isExpanded());
}

void TestAreasSelectorWidget::currentRowFollowsProject()
{
    SelectorScene scene(m_gl->context());
    Project &project = *scene.fx.project;
    AreasSelectorWidget selector(&scene.fx.context);
    QTreeWidget *tree = selector.tree();
    QSignalSpy treeSelection(tree, &QTreeWidget::itemSelectionChanged);
    QSignalSpy projectCurrent(&project, &Project::currentPrimitiveChanged);

    // The current primitive is assigned directly and the signal is emitted by hand, as the project
    // would do.
    project.currentPrimitive = scene.m1;
    emit project.currentPrimitiveChanged();
    QCOMPARE(tree->currentItem(), selector.itemOf(scene.m1->id()));

    // A current primitive without a row leaves the row as it is.
    project.currentPrimitive = nullptr;
    emit project.currentPrimitiveChanged();
    QCOMPARE(tree->currentItem(), selector.itemOf(scene.m1->id()));

    // A rebuild shows the current primitive, or no row without one.
    emit project.areasChanged();
    // A rebuild with no current primitive leaves no current row.
    QCOMPARE(tree->currentItem(), nullptr);
    project.currentPrimitive = scene.b;
    emit project.areasChanged();
    QCOMPARE(tree->currentItem(), selector.itemOf(scene.b->id()));

    // None of it went through the tree's selection handling.
    QCOMPARE(treeSelection.count(), 0);
    // Both emissions are the test's own, so the widget itself emitted no currentPrimitiveChanged.
    QCOMPARE(projectCurrent.count(), 2);
}

void TestAreasSelectorWidget::selectingRowSetsProjectCurrent()
{
    SelectorScene scene(m_gl->context());
    Project &project = *scene.fx.project;
    AreasSelectorWidget selector(&scene.fx.context);
    QTreeWidget *tree = selector.tree();
    QSignalSpy projectCurrent(&project, &Project::currentPrimitiveChanged);

    // Choosing a row makes its primitive the project's current one and emits once.
    tree->setCurrentItem(selector.itemOf(scene.m2->id()));
    QCOMPARE(project.currentPrimitive, scene.m2);
    QCOMPARE(projectCurrent.count(), 1);

    // Selecting the row of the project's current primitive emits nothing.
    tree->setCurrentItem(nullptr);
    tree->setCurrentItem(selector.itemOf(scene.m2->id()));
    QCOMPARE(project.currentPrimitive, scene.m2);
    // Clearing the row did not touch the project, and choosing the row of the primitive that is
    // already current emits nothing more.
    QCOMPARE(projectCurrent.count(), 1);
}

void TestAreasSelectorWidget::setCurrentAreaGoesThroughSelection()
{
    SelectorScene scene(m_gl->context());
    Project &project = *scene.fx.project;
    AreasSelectorWidget selector(&scene.fx.context);
    QSignalSpy treeSelection(selector.tree(), &QTreeWidget::itemSelectionChanged);
    QSignalSpy projectCurrent(&project, &Project::currentPrimitiveChanged);

    selector.setCurrentArea(scene.a->id());
    QCOMPARE(selector.tree()->currentItem(), selector.itemOf(scene.a->id()));
    // setCurrentArea selects through the tree, so itemSelectionChanged fires once and the project
    // follows through that path.
    QCOMPARE(treeSelection.count(), 1);
    QCOMPARE(project.currentPrimitive, scene.a);
    QCOMPARE(projectCurrent.count(), 1);

    // An id without a row: no current row, and the project keeps its own.
    selector.setCurrentArea(project.idCounter + 5);
    // An unknown id clears the current row without changing or signalling the project.
    QCOMPARE(selector.tree()->currentItem(), nullptr);
    QCOMPARE(project.currentPrimitive, scene.a);
    QCOMPARE(projectCurrent.count(), 1);
}

void TestAreasSelectorWidget::refreshBurstGivesOneIconUpdate()
{
    SelectorScene scene(m_gl->context());
    AreasSelectorWidget selector(&scene.fx.context);
    QSignalSpy updates(selector.iconTimer(), &QTimer::timeout);

    // An edit makes the slice's icon stale; the row keeps the old one until
    // the refresh.
    const qint64 before = selector.itemOf(scene.a->id())->icon(0).cacheKey();
    // invalidate followed by updateGeometry marks the icon stale, so iconChanged turns false.
    scene.a->invalidate();
    scene.a->updateGeometry();
    QVERIFY(!scene.a->iconChanged());

    // Ten preview updates in a row stand for a burst of refresh requests.
    for (int i = 0; i < 10; ++i)
        scene.fx.context.updatePreview();
    // Queued: nothing has started yet.
    QVERIFY(!selector.iconTimer()->isActive());
    // Waits up to 10000 ms for the queued timer to fire.
    QVERIFY(updates.wait(10000));
    QCOMPARE(updates.count(), 1);
    // Runs any events still queued, so a second start of the timer from the burst would show in
    // the count.
    QCoreApplication::processEvents();
    QVERIFY(!selector.iconTimer()->isActive());
    QCOMPARE(updates.count(), 1);

    const QIcon after = selector.itemOf(scene.a->id())->icon(0);
    QVERIFY(after.cacheKey() != before);
    // The row now carries the slice's freshly drawn icon.
    QCOMPARE(after.cacheKey(), scene.a->icon().cacheKey());
}

ORBEL_TEST_MAIN(TestAreasSelectorWidget)
#include "tst_areasselectorwidget.moc"
