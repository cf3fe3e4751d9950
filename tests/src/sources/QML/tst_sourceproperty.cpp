/*
 * Tests SourceProperty items which, once parented into a scene under a context that exposes a QML
 * editor source as ORBELSOURCE_PTR, create a Parameter on that source. The tests cover each value
 * kind and its key, values flowing both ways between item and parameter, two items sharing one
 * key, changes made after attaching, button presses, and items made without a source in reach.
 * Sketch builds items unparented and attaches them only when asked, so each test fixes the order
 * of creation, attaching and removal.
 */
#include "sourcesfixture.h"
#include "testsupport.h"

#include "processors/parameter.h"
#include "processors/selectorparameter.h"
#include "sources/QML/sourceproperty.h"
#include "sources/qmleditorsource.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickView>
#include <QSignalSpy>

namespace {

// Items made one by one in a sketch context of a source, attached when the
// test puts them into a window's scene, so that the order is the test's.
class Sketch
{
public:
    // Creates the editor source through the fixture's factory and publishes it under
    // ORBELSOURCE_PTR; items created in this context find their owner through that name.
    Sketch()
    {
        owner = static_cast<QMLEditorSource *>(
            fx.factory->create(AreaSource::QML_EDITOR, QStringLiteral("/sketches/Items.qml"), QVariant()));
        context.setContextProperty(QStringLiteral("ORBELSOURCE_PTR"), QVariant::fromValue<QObject *>(owner));
    }
    // Deletes the items still listed; items passed to remove() have already left the list and are
    // not deleted twice.
    ~Sketch() { qDeleteAll(items); }

    // The component uses the window's engine so the item can later be parented into that window; a
    // failed create logs the errors and still records and returns null, so callers check the
    // result.
    SourceProperty *make(const QString &body, QQmlContext *in = nullptr)
    {
        QQmlComponent component(window.engine());
        component.setData(("import QtQuick 2.12\nimport orbel.support 1.0\n" + body).toUtf8(), QUrl());
        // A caller-given context replaces the sketch context, which lets a test create an item
        // that cannot see the source.
        auto *item = qobject_cast<SourceProperty *>(component.create(in ? in : &context));
        if (!item)
            qWarning() << component.errors();
        items << item;
        return item;
    }
    // Parenting into the window's content item is the step that attaches the item and makes its
    // parameter.
    SourceProperty *attached(const QString &body)
    {
        SourceProperty *item = make(body);
        if (item)
            item->setParentItem(window.contentItem());
        return item;
    }
    // Takes the item out of the list before deleting it, so the destructor does not delete it
    // again.
    void remove(SourceProperty *item)
    {
        items.removeOne(item);
        delete item;
    }

    orbeltest::SourcesFixture fx;
    QMLEditorSource *owner = nullptr;
    QQuickView window;
    // Constructed from the window's engine, so it must be declared after the window; members are
    // initialised in declaration order.
    QQmlContext context {window.engine()->rootContext()};
    QList<SourceProperty *> items;
};

} // namespace

class TestSourceProperty : public QObject
{
    Q_OBJECT

private slots:
    void kinds_data();
    void kinds();
    void unknownKindMakesNoParameter();
    void colourFromTheEditor();
    void sharedKeyIsCountedAndGoesWithTheLastItem();
    void changesAfterAttaching();
    void buttonPressReachesTheSketch();
    void outsideASketchNothingAttaches();
};

void TestSourceProperty::kinds_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<int>("type");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("key");
    // With no valuetype the kind is real, giving a double parameter; the key is the name
    // lowercased with its space removed: 'Speed Factor' becomes speedfactor.
    QTest::newRow("real, key from the name")
        << "SourceProperty { name: 'Speed Factor'; value: 0.25; valueMax: 4 }" << int(Parameter::TYPE_DOUBLE)
        << QVariant(0.25) << "speedfactor";
    // An explicit oscName is used as the key as given.
    QTest::newRow("number, own key")
        << "SourceProperty { name: 'Count'; oscName: 'n'; valuetype: SourceProperty.Number; value: 3 }"
        << int(Parameter::TYPE_INT) << QVariant(3) << "n";
    // The slash is dropped too: 'On/Off' becomes onoff.
    QTest::newRow("flag") << "SourceProperty { name: 'On/Off'; valuetype: SourceProperty.Boolean; value: true }"
                          << int(Parameter::TYPE_BOOL) << QVariant(true) << "onoff";
    QTest::newRow("text") << "SourceProperty { name: 'Title'; valuetype: SourceProperty.String; value: 'abc' }"
                          << int(Parameter::TYPE_TEXT) << QVariant(QStringLiteral("abc")) << "title";
    // The colour text #80ff0000 is stored as the ARGB number 0x80FF0000, alpha first.
    QTest::newRow("colour with alpha")
        << "SourceProperty { name: 'Tint'; valuetype: SourceProperty.Color; value: '#80ff0000' }"
        << int(Parameter::TYPE_COLOR) << QVariant(0x80FF0000u) << "tint";
    // For a selector the value is an index into valuesList, here 1 for 'fast'.
    QTest::newRow("selector")
        << "SourceProperty { name: 'Pace'; valuetype: SourceProperty.Selector; valuesList: ['slow', 'fast']; "
           "value: 1 }"
        << int(Parameter::TYPE_SELECTOR) << QVariant(1) << "pace";
}

void TestSourceProperty::kinds()
{
    QFETCH(QString, body);
    QFETCH(int, type);
    QFETCH(QVariant, value);
    QFETCH(QString, key);
    Sketch sketch;
    SourceProperty *item = sketch.attached(body);
    QVERIFY(item);
    Parameter *parameter = item->parameter();
    QVERIFY(parameter);
    // Exactly one parameter is registered on the owning source.
    QCOMPARE(sketch.owner->sketchParameters(), QList<Parameter *>{parameter});
    QCOMPARE(parameter->type(), type);
    QCOMPARE(parameter->value(), value);
    QCOMPARE(parameter->oscKey(), key);
    QCOMPARE(parameter->name(), item->name());
    // The parameter takes its maximum from the item when it is made.
    QCOMPARE(parameter->maximum(), item->maximumValue());
    if (type == Parameter::TYPE_SELECTOR)
        QCOMPARE(static_cast<SelectorParameter *>(parameter)->items, QStringList({"slow", "fast"}));
}

void TestSourceProperty::unknownKindMakesNoParameter()
{
    Sketch sketch;
    // The expected warning must be registered before the attach that logs it.
    QTest::ignoreMessage(QtWarningMsg, "Unknow sourceproperty type: 9");
    SourceProperty *item = sketch.make(QStringLiteral("SourceProperty { name: 'Odd' }"));
    QVERIFY(item);
    // QML refuses such a number in the text; a sketch's script can set it.
    item->setValuetype(SourceProperty::PropertyValueType(9));
    // The kind is changed before attaching, so the attach sees kind 9 and makes nothing.
    item->setParentItem(sketch.window.contentItem());
    QVERIFY(!item->parameter());
    QVERIFY(sketch.owner->sketchParameters().isEmpty());
}

void TestSourceProperty::colourFromTheEditor()
{
    Sketch sketch;
    SourceProperty *item =
        sketch.attached(QStringLiteral("SourceProperty { name: 'Tint'; valuetype: SourceProperty.Color; value: 'red' }"));
    QSignalSpy changes(item, &SourceProperty::valueChanged);
    // An opaque green ARGB value from the editor reaches the item as a QColor and emits
    // valueChanged once.
    item->parameter()->setValue(0xFF00FF00u);
    QCOMPARE(item->value().value<QColor>(), QColor(0, 255, 0));
    QCOMPARE(changes.size(), 1);

    // A colour the sketch sets reaches the parameter as its ARGB number.
    item->setValue(QStringLiteral("#400000ff"));
    // Here 0x40 is the alpha and 0x0000FF the blue colour.
    QCOMPARE(item->parameter()->value(), QVariant(0x400000FFu));
    QCOMPARE(changes.size(), 2);
}

void TestSourceProperty::sharedKeyIsCountedAndGoesWithTheLastItem()
{
    Sketch sketch;
    SourceProperty *creator = sketch.attached(QStringLiteral("SourceProperty { name: 'Speed'; value: 0.5 }"));
    // 'speed' gives the same key as 'Speed', so this item joins the existing parameter instead of
    // making a second one.
    SourceProperty *joiner = sketch.attached(QStringLiteral("SourceProperty { name: 'speed'; value: 0.5 }"));
    QVERIFY(creator && joiner);
    QPointer<Parameter> shared = creator->parameter();
    QCOMPARE(joiner->parameter(), shared.data());
    QCOMPARE(sketch.owner->sketchParameters().size(), 1);

    // The editor's changes reach the item that made the parameter only.
    shared->setValue(0.75);
    QCOMPARE(creator->value(), QVariant(0.75));
    QCOMPARE(joiner->value(), QVariant(0.5));
    // An item that joined passes its own changes on.
    joiner->setValue(0.1);
    QCOMPARE(shared->value(), QVariant(0.1));
    QCOMPARE(creator->value(), QVariant(0.1));

    // The maker goes first: the parameter stays for the other item.
    sketch.remove(creator);
    // The QPointer is still set, so deleting the maker did not delete the shared parameter.
    QVERIFY(shared);
    QCOMPARE(sketch.owner->sketchParameters(), QList<Parameter *>{shared.data()});
    shared->setValue(0.9);
    joiner->setValue(0.2);
    // After the maker is gone, the remaining item's writes still reach the parameter, and the last
    // write, 0.2, wins.
    QCOMPARE(shared->value(), QVariant(0.2));

    sketch.remove(joiner);
    // The last user going deletes the parameter, which nulls the QPointer and empties the source's
    // list.
    QVERIFY(!shared);
    QVERIFY(sketch.owner->sketchParameters().isEmpty());
}

void TestSourceProperty::changesAfterAttaching()
{
    Sketch sketch;
    SourceProperty *item = sketch.attached(QStringLiteral(
        "SourceProperty { name: 'Pace'; valuetype: SourceProperty.Selector; valuesList: ['slow']; value: 0 }"));
    Parameter *parameter = item->parameter();
    QSignalSpy maxChanges(item, &SourceProperty::valueMaxChanged);
    // valueMax is the setter here; the item's maximum becomes 5.0, while the selector parameter's
    // maximum stays 1.0.
    item->valueMax(5.0);
    QCOMPARE(maxChanges.size(), 1);
    QCOMPARE(item->maximumValue(), QVariant(5.0));
    QCOMPARE(parameter->maximum(), QVariant(1.0));

    item->setOscName(QStringLiteral("tempo"));
    QCOMPARE(parameter->oscKey(), QStringLiteral("tempo"));
    item->setOscName(QString());
    // An empty oscName makes the key fall back to the one derived from the name, pace.
    QCOMPARE(parameter->oscKey(), QStringLiteral("pace"));

    item->setValuesList(QStringList({"slow", "fast", "faster"}));
    // The same parameter object gets the new list in place; it is not replaced and keeps its type.
    QCOMPARE(static_cast<SelectorParameter *>(parameter)->items, QStringList({"slow", "fast", "faster"}));
    QCOMPARE(parameter->type(), int(Parameter::TYPE_SELECTOR));
}

void TestSourceProperty::buttonPressReachesTheSketch()
{
    Sketch sketch;
    SourceProperty *item =
        sketch.attached(QStringLiteral("SourceProperty { name: 'Next'; valuetype: SourceProperty.Button }"));
    QSignalSpy presses(item, &SourceProperty::valueChanged);
    item->parameter()->notifyValueChange();
    item->parameter()->notifyValueChange();
    // Every notification counts as a press, although no value changes between the two calls.
    QCOMPARE(presses.size(), 2);
}

void TestSourceProperty::outsideASketchNothingAttaches()
{
    Sketch sketch;
    // This context lacks ORBELSOURCE_PTR, so an item created in it finds no owner when attached.
    QQmlContext plain(sketch.window.engine()->rootContext());
    SourceProperty *item = sketch.make(QStringLiteral("SourceProperty { name: 'Loose' }"), &plain);
    item->setParentItem(sketch.window.contentItem());
    QVERIFY(!item->parameter());
    QVERIFY(!item->owner());
    QVERIFY(sketch.owner->sketchParameters().isEmpty());
}

ORBEL_TEST_MAIN(TestSourceProperty)
#include "tst_sourceproperty.moc"
