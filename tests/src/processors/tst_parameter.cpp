/*
 * Unit tests that pin down how Parameter and its proxy and selector subclasses behave: their
 * defaults after construction, how the OSC key comes from the name, when changes are reported and
 * in what order, normalisation against a minimum and maximum, which setters change the type code,
 * the read-only flag, and the form of the saved stream. The Notifications helper records the
 * owner's callback and the valueChange signal in one list, so tests can check their order. saved
 * and restoreFrom wrap save and restore in a QDataStream set to one fixed stream version, which
 * keeps byte comparisons stable. Each test builds its own parameters on the stack, so no state
 * carries from one test to the next.
 */
#include "processors/parameter.h"
#include "processors/proxyparameter.h"
#include "processors/selectorparameter.h"
#include "testsupport.h"

#include <QBuffer>
#include <QColor>

namespace {

// Records the order in which the owner's callback and the signal arrive.
struct Notifications
{
    // Interleaves callback and signal arrivals, so a test can compare the whole list and check
    // their order.
    QStringList events;
    // Values handed to the callback, in call order.
    QVariantList callbackValues;

    // The callback captures this helper by pointer, so the helper must outlive any Parameter that
    // holds it; each test keeps both in one scope.
    Parameter::Callback callback()
    {
        return [this](const QVariant &v) {
            events << QStringLiteral("callback");
            callbackValues << v;
        };
    }
    void listen(Parameter *p)
    {
        // Connects without a context object, so the connection lasts as long as the Parameter and
        // runs directly in the emitting thread.
        QObject::connect(p, &Parameter::valueChange, [this] { events << QStringLiteral("signal"); });
    }
};

QByteArray saved(Parameter &p)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // The writer and the reader use the same fixed version, so the bytes compared in tests match
    // what QDataStream writes for that version.
    out.setVersion(QDataStream::Qt_5_3);
    p.save(out);
    return bytes;
}

void restoreFrom(Parameter &p, const QByteArray &bytes)
{
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_3);
    // The second argument goes to restore as it is; every restore in these tests passes the same
    // value.
    p.restore(in, 0x20102);
}

} // namespace

class TestParameter : public QObject
{
    Q_OBJECT

private slots:
    void constructors();
    void oscKey_data();
    void oscKey();
    void callbackThenSignal();
    void notifiesOnlyOnRealChangeWhereComparing();
    void normalisation_data();
    void normalisation();
    void emptyRangeStaysFinite();
    void typeFollowsSetter_data();
    void typeFollowsSetter();
    void readOnlyRefusesSetters();
    void blockedSignalsChangeQuietly();
    void saveRestoreOneVariant();
    void savedFormIsQtsVariantForm_data();
    void savedFormIsQtsVariantForm();
    void restoreOfDamagedStreamKeepsValue();

    void proxyForwardsAndInverts();
    void proxyEchoesInnerChanges();
    void proxySavesInnerValue();
    void selector();
};

void TestParameter::constructors()
{
    // The two-argument constructor gives a double in the range 0..1, with value and default both
    // zero.
    Parameter plain(QStringLiteral("Opacity"), nullptr);
    QCOMPARE(plain.type(), int(Parameter::TYPE_DOUBLE));
    QCOMPARE(plain.value(), QVariant(0.0));
    QCOMPARE(plain.defaultValue(), QVariant(0.0));
    QCOMPARE(plain.maximum(), QVariant(1.0));
    QCOMPARE(plain.minimum(), QVariant(0.0));
    QVERIFY(plain.shown && !plain.groupStart && !plain.collapsed && !plain.readOnly && !plain.isNormalized());
    plain.setValue(0.5); // an empty callback is replaced by one that does nothing

    // With shown false, the given value becomes both value and default; the key drops the blank
    // and lower-cases the name.
    Parameter typed(QStringLiteral("Hide slice"), Parameter::TYPE_BOOL, false, true, nullptr);
    QCOMPARE(typed.type(), int(Parameter::TYPE_BOOL));
    QCOMPARE(typed.value(), QVariant(true));
    QCOMPARE(typed.defaultValue(), QVariant(true));
    QVERIFY(!typed.shown);
    QCOMPARE(typed.oscKey(), QStringLiteral("hideslice"));

    // A default-constructed parameter has an invalid default and an empty name and key; setValue
    // on it is still expected to run.
    Parameter empty;
    QVERIFY(!empty.defaultValue().isValid());
    QVERIFY(empty.name().isEmpty() && empty.oscKey().isEmpty());
    empty.setValue(1.0);
}

void TestParameter::oscKey_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("key");
    // The key is the name up to the first comma, lower-cased, with blanks removed: "Fade In, sec"
    // is cut to "Fade In" and then becomes "fadein".
    QTest::newRow("comma cuts") << "Duration, sec" << "duration";
    QTest::newRow("blanks removed") << "Fade In, sec" << "fadein";
    QTest::newRow("no comma") << "Auto perspective adjust X" << "autoperspectiveadjustx";
    QTest::newRow("slash kept") << "Red 1/gamma" << "red1/gamma";
    // A name that starts with a comma keeps nothing before the cut, so its key is empty.
    QTest::newRow("leading comma") << ",Hidden" << "";
}

void TestParameter::oscKey()
{
    QFETCH(QString, name);
    QFETCH(QString, key);
    QCOMPARE(Parameter(name, nullptr).oscKey(), key);
}

void TestParameter::callbackThenSignal()
{
    Notifications n;
    Parameter p(QStringLiteral("Opacity"), n.callback());
    n.listen(&p);
    p.setValue(0.75);
    // The owner's callback runs before valueChange is emitted, and it receives the new value.
    QCOMPARE(n.events, (QStringList{"callback", "signal"}));
    QCOMPARE(n.callbackValues, (QVariantList{0.75}));
}

void TestParameter::notifiesOnlyOnRealChangeWhereComparing()
{
    Notifications n;
    Parameter p(QStringLiteral("Opacity"), n.callback());
    // A double compares equal to its previous value, so the second identical set stays silent.
    p.setValue(3.0);
    p.setValue(3.0);
    QCOMPARE(n.callbackValues.size(), 1);

    // A text parameter reports every set, even one that repeats the current value, so two calls
    // give two callbacks.
    Parameter text(QStringLiteral("Label"), Parameter::TYPE_TEXT, true, QString(), n.callback());
    n.callbackValues.clear();
    text.setValue(QStringLiteral("same"));
    text.setValue(QStringLiteral("same"));
    QCOMPARE(n.callbackValues.size(), 2);

    n.callbackValues.clear();
    // resetToDefault notifies every time, even when the value is already the default: 3.0 to 0.0
    // and then 0.0 again gives two callbacks.
    p.resetToDefault();
    p.resetToDefault();
    QCOMPARE(n.callbackValues.size(), 2);
    QCOMPARE(p.value(), QVariant(0.0));
}

void TestParameter::normalisation_data()
{
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<bool>("normalized");
    QTest::addColumn<double>("written");
    QTest::addColumn<double>("stored");
    QTest::addColumn<double>("real");
    QTest::addColumn<double>("norm");

    // With normalised storage, 2.5 in 0..10 is stored as (2.5 - 0) / (10 - 0) = 0.25, and
    // realValue maps it back to 2.5.
    QTest::newRow("normalised 0..10") << 0.0 << 10.0 << true << 2.5 << 0.25 << 2.5 << 0.25;
    // Plain storage keeps the written number; normalizedValue still works out the fraction when
    // asked.
    QTest::newRow("plain 0..10") << 0.0 << 10.0 << false << 2.5 << 2.5 << 2.5 << 0.25;
    // A reversed range still maps linearly: (2.5 - 10) / (0 - 10) = 0.75.
    QTest::newRow("normalised reversed 10..0") << 10.0 << 0.0 << true << 2.5 << 0.75 << 2.5 << 0.75;
    QTest::newRow("plain reversed 10..0") << 10.0 << 0.0 << false << 2.5 << 2.5 << 2.5 << 0.75;
    // Values outside the range are not clamped: 20 in 0..10 is stored as 2.0.
    QTest::newRow("outside the range is kept") << 0.0 << 10.0 << true << 20.0 << 2.0 << 20.0 << 2.0;
}

void TestParameter::normalisation()
{
    QFETCH(double, minimum);
    QFETCH(double, maximum);
    QFETCH(bool, normalized);
    QFETCH(double, written);
    QFETCH(double, stored);
    QFETCH(double, real);
    QFETCH(double, norm);

    Parameter p(QStringLiteral("Gain"), nullptr);
    p.setMinimum(minimum);
    p.setMaximum(maximum);
    p.setNormalized(normalized);
    p.setValue(written);
    QCOMPARE(p.toDouble(), stored);
    QCOMPARE(p.realValue(), real);
    QCOMPARE(p.normalizedValue(), norm);

    // setNormalizedValue is the inverse of normalizedValue, always notifying.
    int notified = 0;
    connect(&p, &Parameter::valueChange, [&notified] { ++notified; });
    p.setNormalizedValue(norm);
    p.setNormalizedValue(norm);
    QCOMPARE(notified, 2);
    // Writing the fraction back gives the real value again, for example 10 + 0.75 * (0 - 10) = 2.5
    // in the range 10..0.
    QCOMPARE(p.realValue(), real);
}

void TestParameter::emptyRangeStaysFinite()
{
    Parameter p(QStringLiteral("Flat"), nullptr);
    p.setMinimum(5.0);
    p.setMaximum(5.0);
    p.setValue(7.0);
    // When the minimum equals the maximum, the fraction's denominator is zero; the test asks only
    // that every result stays finite, not what the result is.
    QVERIFY(qIsFinite(p.normalizedValue()));
    p.setNormalized(true);
    p.setValue(7.0);
    QVERIFY(qIsFinite(p.toDouble()));
    QVERIFY(qIsFinite(p.realValue()));
}

void TestParameter::typeFollowsSetter_data()
{
    QTest::addColumn<int>("initialType");
    QTest::addColumn<QString>("setter");
    QTest::addColumn<int>("finalType");
    QTest::addColumn<QVariant>("finalValue");

    // An int set on a double parameter is converted, so the value becomes 4.0 and the type stays
    // double.
    QTest::newRow("int on double goes the double path") << int(Parameter::TYPE_DOUBLE) << "int" << 0 << QVariant(4.0);
    QTest::newRow("int on int stays int") << int(Parameter::TYPE_INT) << "int" << 1 << QVariant(4);
    QTest::newRow("uint on colour stays colour") << int(Parameter::TYPE_COLOR) << "uint" << 6 << QVariant(4u);
    QTest::newRow("double on int becomes double") << int(Parameter::TYPE_INT) << "double" << 0 << QVariant(4.0);
    QTest::newRow("bool makes a flag") << int(Parameter::TYPE_INT) << "bool" << 2 << QVariant(true);
    QTest::newRow("text makes a text") << int(Parameter::TYPE_DOUBLE) << "string" << 8 << QVariant("4");
    // A string keeps a file parameter a file, while on the double parameter in the row above it
    // produces a text.
    QTest::newRow("text keeps a file path a file path") << int(Parameter::TYPE_FILE) << "string" << 3 << QVariant("4");
    // The plain QVariant setter leaves the type code alone and stores the variant as given.
    QTest::newRow("variant keeps the type") << int(Parameter::TYPE_SELECTOR) << "variant" << 5 << QVariant(4);
}

void TestParameter::typeFollowsSetter()
{
    QFETCH(int, initialType);
    QFETCH(QString, setter);
    QFETCH(int, finalType);
    QFETCH(QVariant, finalValue);

    Parameter p(QStringLiteral("P"), initialType, true, QVariant(), nullptr);
    // The maximum is raised so that the written 4 lies inside the range.
    p.setMaximum(10.0);
    if (setter == QLatin1String("int"))
        p.setValue(4);
    else if (setter == QLatin1String("uint"))
        p.setValue(4u);
    else if (setter == QLatin1String("double"))
        p.setValue(4.0);
    else if (setter == QLatin1String("bool"))
        p.setValue(true);
    else if (setter == QLatin1String("string"))
        p.setValue(QStringLiteral("4"));
    else
        p.setValue(QVariant(4));
    QCOMPARE(p.type(), finalType);
    QCOMPARE(p.value(), finalValue);
    // Checking userType as well catches a value of another type that still compares equal, such as
    // 4 against 4.0.
    QCOMPARE(p.value().userType(), finalValue.userType());
}

void TestParameter::readOnlyRefusesSetters()
{
    Notifications n;
    Parameter p(QStringLiteral("Locked"), Parameter::TYPE_INT, true, 1, n.callback());
    // readOnly is a public field, and setting it after construction is enough for the typed
    // setters to refuse.
    p.readOnly = true;
    p.setValue(2);
    p.setValue(2u);
    p.setValue(2.0);
    p.setValue(false);
    p.setValue(QStringLiteral("2"));
    p.setNormalizedValue(1.0);
    p.resetToDefault();
    QCOMPARE(p.value(), QVariant(1));
    QCOMPARE(p.type(), int(Parameter::TYPE_INT));
    // No refused call reaches either the callback or the signal.
    QVERIFY(n.events.isEmpty());

    // These never look at the flag.
    p.setValue(QVariant(5));
    QCOMPARE(p.value(), QVariant(5));
    p.setValueQuietly(QVariant(6));
    QCOMPARE(p.value(), QVariant(6));
    // Only the QVariant setter notified; setValueQuietly changed the value without a callback.
    QCOMPARE(n.callbackValues.size(), 1);
}

void TestParameter::blockedSignalsChangeQuietly()
{
    Notifications n;
    Parameter p(QStringLiteral("Quiet"), n.callback());
    n.listen(&p);
    // While signals are blocked, neither valueChange nor the owner's callback arrives, yet every
    // value is still written, including the string.
    p.blockSignals(true);
    p.setValue(0.5);
    p.resetToDefault();
    p.setValue(QStringLiteral("x"));
    p.blockSignals(false);
    QVERIFY(n.events.isEmpty());
    QCOMPARE(p.value(), QVariant("x"));
}

void TestParameter::saveRestoreOneVariant()
{
    Parameter source(QStringLiteral("Gain"), nullptr);
    source.setValue(0.625);
    // The stream holds only the variant, with no name and no type code.
    const QByteArray bytes = saved(source);

    // Exactly one variant: the type id (double is 6), the null flag, the value.
    QByteArray expected;
    {
        QDataStream out(&expected, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_3);
        out << quint32(QMetaType::Double) << quint8(0) << 0.625;
    }
    QCOMPARE(bytes, expected);

    Notifications n;
    Parameter target(QStringLiteral("Gain"), n.callback());
    restoreFrom(target, bytes);
    // Restoring notifies like setValue does: once for a new value, and not for the same value
    // again.
    QCOMPARE(target.value(), QVariant(0.625));
    QCOMPARE(n.callbackValues.size(), 1);
    restoreFrom(target, bytes); // the same value again: no notification
    QCOMPARE(n.callbackValues.size(), 1);

    // A restored value keeps the variant type found in the stream.
    Parameter integer(QStringLiteral("Count"), Parameter::TYPE_INT, true, 1, nullptr);
    restoreFrom(integer, bytes);
    // Restore does not convert to the parameter's type, so an int parameter ends up holding a
    // double.
    QCOMPARE(integer.value().userType(), int(QMetaType::Double));
}

// Every kind of value a parameter holds, set as the editor sets it, saves
// as Qt's own writer writes the variant.
void TestParameter::savedFormIsQtsVariantForm_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QVariant>("initial");
    QTest::addColumn<QVariant>("set");
    const QVariant none;
    // Each row builds a parameter of that type with the initial value, may set a new value, and
    // expects save to write exactly what QDataStream writes for value().
    QTest::newRow("double") << int(Parameter::TYPE_DOUBLE) << QVariant(0.5) << QVariant(-1.0 / 3.0);
    // An int set on a double parameter is stored as a double, so the stream carries a double.
    QTest::newRow("double from int setter") << int(Parameter::TYPE_DOUBLE) << QVariant(0.5) << QVariant(3);
    QTest::newRow("int") << int(Parameter::TYPE_INT) << QVariant(1) << QVariant(-42);
    QTest::newRow("uint") << int(Parameter::TYPE_INT) << QVariant(1u) << QVariant(0xFFFFFFF0u);
    QTest::newRow("bool") << int(Parameter::TYPE_BOOL) << QVariant(false) << QVariant(true);
    QTest::newRow("file") << int(Parameter::TYPE_FILE) << QVariant(QString()) << QVariant(QStringLiteral("/clips/a b.mov"));
    // An invalid set column means no setter is called, so the initial value is what gets saved.
    QTest::newRow("file never set") << int(Parameter::TYPE_FILE) << QVariant(QString()) << none;
    QTest::newRow("empty text") << int(Parameter::TYPE_TEXT) << QVariant(QStringLiteral("x")) << QVariant(QString(QLatin1String("")));
    QTest::newRow("text") << int(Parameter::TYPE_TEXT) << QVariant(QString()) << QVariant(QString::fromUtf8("\xe4\xb8\xad\xf0\x9f\x98\x80"));
    QTest::newRow("selector") << int(Parameter::TYPE_SELECTOR) << QVariant(0) << QVariant(2);
    QTest::newRow("colour") << int(Parameter::TYPE_COLOR) << QVariant(QColor(Qt::red)) << QVariant(QColor(1, 2, 3, 4));
    QTest::newRow("colour as number") << int(Parameter::TYPE_COLOR) << QVariant(0xFF00FF00u) << QVariant(0x80402010u);
    QTest::newRow("button") << int(Parameter::TYPE_BUTTON) << QVariant(false) << none;
    QTest::newRow("custom float") << int(Parameter::TYPE_CUSTOM) << QVariant(0.25f) << none;
    QTest::newRow("custom bytes") << int(Parameter::TYPE_CUSTOM) << QVariant(QByteArray("\x01\x02")) << none;
    // Even an invalid variant must save in the form Qt writes for an invalid QVariant.
    QTest::newRow("invalid") << int(Parameter::TYPE_CUSTOM) << none << none;
}

void TestParameter::savedFormIsQtsVariantForm()
{
    QFETCH(int, type);
    QFETCH(QVariant, initial);
    QFETCH(QVariant, set);
    Parameter parameter(QStringLiteral("Value"), type, true, initial, nullptr);
    if (set.isValid())
        parameter.setValue(set);

    QByteArray expected;
    {
        QDataStream out(&expected, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_3);
        out << parameter.value();
    }
    // Comparing hex strings makes any mismatch readable in the failure message.
    QCOMPARE(saved(parameter).toHex(), expected.toHex());

    // The proxy must write the same bytes as the parameter it wraps.
    ProxyParameter proxy(&parameter, QStringLiteral("Proxy"), true, initial, nullptr);
    QCOMPARE(saved(proxy).toHex(), expected.toHex());
}

void TestParameter::restoreOfDamagedStreamKeepsValue()
{
    Parameter source(QStringLiteral("Name"), Parameter::TYPE_TEXT, true, QStringLiteral("a long enough text"), nullptr);
    const QByteArray bytes = saved(source);

    Notifications n;
    Parameter target(QStringLiteral("Name"), Parameter::TYPE_TEXT, true, QStringLiteral("kept"), n.callback());
    // An expected warning has to be registered before the call that logs it, or the test fails on
    // an unexpected message.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("could not be read")));
    // Dropping the last three bytes leaves the text incomplete, so the read fails and the old
    // value stays.
    restoreFrom(target, bytes.left(bytes.size() - 3));
    QCOMPARE(target.value(), QVariant("kept"));

    // A list claiming two billion entries is refused before anything is reserved.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("not a plain value")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("could not be read")));
    // The stream holds a type id, a null flag of zero and a count of 0x7fffffff, and restore must
    // reject that count.
    restoreFrom(target, QByteArray::fromHex("00000009" "00" "7fffffff"));
    QCOMPARE(target.value(), QVariant("kept"));
    // Neither failed restore sent any notification.
    QVERIFY(n.events.isEmpty());
}

void TestParameter::proxyForwardsAndInverts()
{
    Parameter bypass(QStringLiteral("ByPass"), Parameter::TYPE_BOOL, false, true, nullptr);
    Notifications n;
    // The proxy's key comes from its own name, while its type and value come from the inner
    // parameter.
    ProxyParameter proxy(&bypass, QStringLiteral("Auto perspective"), true, false, n.callback());
    proxy.inverted = true;
    n.listen(&proxy);

    QCOMPARE(proxy.oscKey(), QStringLiteral("autoperspective"));
    QCOMPARE(proxy.type(), int(Parameter::TYPE_BOOL));
    QVERIFY(!proxy.toBool());
    // inverted changes toBool and the direction of writes, but value() returns the inner value
    // unchanged.
    QCOMPARE(proxy.value(), QVariant(true)); // values pass uninverted

    // Writing false through the inverting proxy writes true to the inner flag, which already holds
    // true, so nothing is signalled.
    proxy.setValue(false);
    QCOMPARE(bypass.value(), QVariant(true)); // no change: nothing heard
    QVERIFY(n.events.isEmpty());

    // true is written as false, which is a real change; the proxy signals once and does not call
    // its own callback.
    proxy.setValue(true);
    QCOMPARE(bypass.value(), QVariant(false));
    QCOMPARE(n.events, QStringList{"signal"}); // once, and not through the proxy's callback
    QVERIFY(proxy.toBool());

    // Range setters also pass through to the inner parameter.
    proxy.setMaximum(4.0);
    QCOMPARE(bypass.maximum(), QVariant(4.0));
}

void TestParameter::proxyEchoesInnerChanges()
{
    Parameter inner(QStringLiteral("Width"), nullptr);
    ProxyParameter proxy(&inner, QStringLiteral("Shown width"), true, 0.0, nullptr);
    // The proxy re-emits valueChange when the inner parameter changes directly, and its own
    // setValue writes through, so each change gives one signal.
    QSignalSpy spy(&proxy, &Parameter::valueChange);
    inner.setValue(0.3);
    QCOMPARE(spy.count(), 1);
    proxy.setValue(0.4);
    QCOMPARE(spy.count(), 2);
    QCOMPARE(inner.toDouble(), 0.4);
}

void TestParameter::proxySavesInnerValue()
{
    Parameter bypass(QStringLiteral("ByPass"), Parameter::TYPE_BOOL, false, true, nullptr);
    ProxyParameter proxy(&bypass, QStringLiteral("Auto perspective"), true, false, nullptr);
    proxy.inverted = true;
    // The proxy saves the inner value without inverting it, so both streams are identical.
    QCOMPARE(saved(proxy), saved(bypass));

    Parameter otherBypass(QStringLiteral("ByPass"), Parameter::TYPE_BOOL, false, false, nullptr);
    ProxyParameter otherProxy(&otherBypass, QStringLiteral("Auto perspective"), true, false, nullptr);
    otherProxy.inverted = true;
    // Restoring through the proxy writes the stored true to the inner flag without inverting it.
    restoreFrom(otherProxy, saved(proxy));
    QCOMPARE(otherBypass.value(), QVariant(true));
}

void TestParameter::selector()
{
    // The constructor takes the shown flag, the starting index 2 and the item labels; toString
    // returns the label at the current index.
    SelectorParameter quality(QStringLiteral("Mesh quality"), true, 2, {"Low", "Middle", "High"}, nullptr);
    QCOMPARE(quality.type(), int(Parameter::TYPE_SELECTOR));
    QCOMPARE(quality.toString(), QStringLiteral("High"));
    quality.setValue(1.0); // changes the stored type code, never what type() reports
    QCOMPARE(quality.type(), int(Parameter::TYPE_SELECTOR));
    QCOMPARE(quality.toString(), QStringLiteral("Middle"));
    // An index past the labels gives an empty string rather than an error.
    quality.setValue(QVariant(7));
    QVERIFY(quality.toString().isEmpty());
}

ORBEL_TEST_MAIN(TestParameter)
#include "tst_parameter.moc"
