// The agent-bound source: its key follows its agent's name, its position
// list names every agent, and choosing a position binds the current slice.

#include "GUI/buttonwidget.h"
#include "GUI/parametersview.h"
#include "GUI/selectorwidget.h"
#include "primitives/area.h"
#include "processors/editorprocessors.h"
#include "processors/selectorparameter.h"
#include "processors/splineedgefx.h"
#include "projectfixture.h"
#include "sources/agentbindsource.h"
#include "testsupport.h"

#include <QTest>

namespace {

const QString Key = QStringLiteral("stage");

AgentInfo named(const QString &name, int textureWidth = 64)
{
    AgentInfo info = AgentInfo::empty();
    info.setName(name);
    info.textureWidth = textureWidth;
    return info;
}

} // namespace

class TestAgentBindSource : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void nameChangesReKeyAndTheSameNameChangesNothing();
    void positionsListEveryAgentAndBindTheCurrentSlice();
    void aRenameOntoATakenKeyKeepsBothSources();
    void showInPositionButtonBindsTheCurrentSlice();
};

void TestAgentBindSource::initTestCase()
{
    orbeltest::prepareApplication();
    registerEditorProcessors();
    SplineEdgeFx::initBernsteinTable();
}

void TestAgentBindSource::nameChangesReKeyAndTheSameNameChangesNothing()
{
    orbeltest::ProjectFixture fx(Key);
    fx.context.agentKey = Key;
    auto *source = new AgentBindSource(5, &fx.context, QString());
    QCOMPARE(source->agentId(), 5u);
    QCOMPARE(source->type(), int(AreaSource::AGENT_BIND));
    QCOMPARE(source->displayName(), QStringLiteral("External FFGL source"));
    // Without a name it lists itself nowhere and shows "All".
    QCOMPARE(source->parameters().first()->toInt(), 0);

    source->setAgent(named(QStringLiteral("Left"), 64));
    QCOMPARE(source->key(), Key + QStringLiteral("Left"));
    source->setAgent(named(QStringLiteral("Left"), 128));
    QCOMPARE(source->agentInfo().textureWidth, 64);
    source->setAgent(named(QString(), 256));
    QCOMPARE(source->key(), Key + QStringLiteral("Left"));
    QTest::ignoreMessage(QtDebugMsg, "Changed source key from  \"stageLeft\"  to \"stageRight\"");
    source->setAgent(named(QStringLiteral("Right"), 256));
    QCOMPARE(source->key(), Key + QStringLiteral("Right"));
    QCOMPARE(AgentBindSource::findByKey(fx.factory.get(), Key + QStringLiteral("Right")), source);
    QVERIFY(!AgentBindSource::findByKey(fx.factory.get(), Key + QStringLiteral("Left")));
}

void TestAgentBindSource::positionsListEveryAgentAndBindTheCurrentSlice()
{
    orbeltest::ProjectFixture fx(Key);
    fx.context.agentKey = Key;
    fx.factory->createDefaultSource();
    QCOMPARE(fx.factory->defaultSource()->agentId(), 0u);
    AgentBindSource *sources[3];
    const QStringList names {QStringLiteral("Left"), QStringLiteral("Right"), QStringLiteral("Top")};
    for (int i = 0; i < 3; ++i)
        sources[i] = new AgentBindSource(quint32(10 + i), &fx.context, names.at(i));
    const QList<Parameter *> parameters = sources[1]->parameters();
    QCOMPARE(parameters.size(), 1);
    auto *position = static_cast<SelectorParameter *>(parameters.first());
    QCOMPARE(position->name(), QStringLiteral("Position:"));
    QCOMPARE(position->items, QStringList({QStringLiteral("All")}) + names);
    QCOMPARE(position->toInt(), 2);

    auto *slice = fx.project->createArea();
    fx.project->addPrimitive(slice);
    fx.project->currentPrimitive = slice;
    position->setValue(3);
    QCOMPARE(slice->source(), static_cast<AreaSource *>(sources[2]));
    // A position whose source is gone leaves the slice as it is.
    position->items.append(QStringLiteral("Gone"));
    position->setValue(4);
    QCOMPARE(slice->source(), static_cast<AreaSource *>(sources[2]));
    // "All" falls back to the default source, drawn by every agent; the
    // source no slice shows any more has no use left.
    const int defaultUses = fx.factory->defaultSource()->refCount();
    position->setValue(0);
    QCOMPARE(slice->source(), fx.factory->defaultSource());
    QCOMPARE(sources[2]->refCount(), 0);
    QVERIFY(sources[2]->isGhost());
    QVERIFY(fx.factory->allSources().contains(sources[2]));

    // Switching back and forth, from the parameter of whichever source the
    // slice shows, leaves one use on the shown source and none elsewhere.
    for (int round = 0; round < 3; ++round) {
        for (int chosen : {1, 3, 2, 0, 2}) {
            auto *shown = static_cast<SelectorParameter *>(slice->source()->parameters().first());
            shown->setValue(chosen);
        }
    }
    QCOMPARE(slice->source(), static_cast<AreaSource *>(sources[1]));
    QCOMPARE(sources[0]->refCount(), 0);
    QCOMPARE(sources[1]->refCount(), 1);
    QCOMPARE(sources[2]->refCount(), 0);
    QCOMPARE(fx.factory->defaultSource()->refCount(), defaultUses);
}

void TestAgentBindSource::aRenameOntoATakenKeyKeepsBothSources()
{
    orbeltest::ProjectFixture fx(Key);
    fx.context.agentKey = Key;
    auto *left = new AgentBindSource(1, &fx.context, QString());
    left->setAgent(named(QStringLiteral("Left")));
    auto *other = new AgentBindSource(2, &fx.context, QString());
    other->setAgent(named(QStringLiteral("Other")));
    other->setAgent(named(QStringLiteral("Left")));
    QCOMPARE(other->key(), left->key());
    QVERIFY(fx.factory->allSources().contains(left));
    QVERIFY(fx.factory->allSources().contains(other));
    QCOMPARE(AgentBindSource::findByKey(fx.factory.get(), Key + QStringLiteral("Left")), left);
}

// The position carries its button in the parameters view; a press shows
// the current slice in the chosen position (the position as it stands,
// which choosing in the list does too). The selector's limits stay 0 and 1
// however many agents there are.
void TestAgentBindSource::showInPositionButtonBindsTheCurrentSlice()
{
    orbeltest::ProjectFixture fx(Key);
    fx.context.agentKey = Key;
    fx.factory->createDefaultSource();
    auto *left = new AgentBindSource(10, &fx.context, QStringLiteral("Left"));
    auto *right = new AgentBindSource(11, &fx.context, QStringLiteral("Right"));
    auto *position = static_cast<SelectorParameter *>(right->parameters().first());
    QVERIFY(position->hasButton);
    QCOMPARE(position->buttonText, QStringLiteral("Show in position"));
    QCOMPARE(position->minimum().toDouble(), 0.0);
    QCOMPARE(position->maximum().toDouble(), 1.0);
    QCOMPARE(position->items.size(), 3);

    auto *slice = fx.project->createArea();
    fx.project->addPrimitive(slice);
    fx.project->currentPrimitive = slice;
    slice->setSource(left);
    QCOMPARE(slice->source(), static_cast<AreaSource *>(left));

    // As wide as the editor's settings panel.
    ParametersView view;
    view.setParameters(right->parameters());
    view.setFixedWidth(220);
    QCOMPARE(view.editors().size(), 1);
    auto *selector = dynamic_cast<SelectorWidget *>(view.editors().first());
    QVERIFY(selector);
    ButtonWidget *button = nullptr;
    for (ButtonWidget *b : view.findChildren<ButtonWidget *>()) {
        if (b->text() == QLatin1String("Show in position"))
            button = b;
    }
    QVERIFY(button);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Under the selector, both whole in the view: the selector's name beside
    // its item, the button's text.
    QVERIFY(button->geometry().top() >= selector->geometry().bottom());
    QVERIFY(view.rect().contains(selector->geometry()));
    QVERIFY(view.rect().contains(button->geometry()));
    QVERIFY(button->width() > button->fontMetrics().horizontalAdvance(button->text()));
    selector->grab();
    QVERIFY(!selector->isCaptionElided());

    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(slice->source(), static_cast<AreaSource *>(right));
    QCOMPARE(position->toInt(), 2);
}

QTEST_MAIN(TestAgentBindSource)
#include "tst_agentbindsource.moc"
