/*
 * Tests how a Parameter takes values from OSC messages: which addresses its key accepts, how each
 * parameter type checks, converts and clamps the arguments, and that the value is applied later
 * through a posted call rather than inside parseOSCCommand. makeTarget builds a parameter named
 * Target of a chosen kind, and appliesCheckedValues sends it one message, then delivers the posted
 * MetaCall events before comparing. The last test runs the whole path: a UDP datagram holding a
 * bundle reaches an OSCPort, the port hands each message to ParameterListener on the port's own
 * thread, and the values are applied on the GUI thread in arrival order. Every rejected value is
 * logged as a warning that its row declares in advance.
 */
#include "osc/oscbundle.h"
#include "osc/osclistener.h"
#include "osc/oscmessage.h"
#include "osc/oscport.h"
#include "processors/parameter.h"
#include "processors/proxyparameter.h"
#include "processors/selectorparameter.h"
#include "loglines.h"
#include "testsupport.h"
#include "utils/workcontext.h"

#include <QDir>
#include <QSignalSpy>
#include <QThread>
#include <QUdpSocket>

#include <atomic>
#include <limits>
#include <memory>

namespace {

// Timeout in milliseconds for binding the socket and for delivery across threads.
constexpr int WaitMs = 10000;
// NaN and infinities are the non-finite inputs that every numeric kind is expected to refuse.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

// Every parameter under test is named "Target", key target. A proxy comes
// with its inner parameter, which must outlive it.
struct Target
{
    // Holds the wrapped parameter for the proxy kinds and stays null otherwise; it is declared
    // first so it is destroyed after the proxy, since members are destroyed in reverse order.
    std::unique_ptr<Parameter> inner;
    std::unique_ptr<Parameter> parameter;
};

// Builds a shown parameter named Target with no callback and the given range; the default range
// 0..1 is the one flags and colours use.
std::unique_ptr<Parameter> make(int type, const QVariant &value, double minimum = 0.0, double maximum = 1.0)
{
    auto p = std::make_unique<Parameter>(QStringLiteral("Target"), type, true, value, nullptr);
    p->setMinimum(minimum);
    p->setMaximum(maximum);
    return p;
}

// An unknown kind returns an empty Target, which the QVERIFY on the pointer in the test catches.
Target makeTarget(const QString &kind)
{
    Target t;
    if (kind == "real") {
        t.parameter = make(Parameter::TYPE_DOUBLE, 0.5, 0.0, 10.0);
    } else if (kind == "normalised") {
        t.parameter = make(Parameter::TYPE_DOUBLE, 0.5, 0.0, 10.0);
        t.parameter->setNormalized(true);
    } else if (kind == "reversed") {
        // The minimum lies above the maximum, which tests clamping on a reversed range: values are
        // held between 0 and 10 either way.
        t.parameter = make(Parameter::TYPE_DOUBLE, 5.0, 10.0, 0.0);
    } else if (kind == "readonly") {
        t.parameter = make(Parameter::TYPE_DOUBLE, 0.5, 0.0, 10.0);
        t.parameter->readOnly = true;
    } else if (kind == "int") {
        t.parameter = make(Parameter::TYPE_INT, 1, 0.0, 10.0);
    } else if (kind == "flag") {
        t.parameter = make(Parameter::TYPE_BOOL, false);
    } else if (kind == "selector") {
        t.parameter = std::make_unique<SelectorParameter>(QStringLiteral("Target"), true, 1,
                                                          QStringList{"Low", "Middle", "High"}, nullptr);
    } else if (kind == "black") {
        // Colours are given as ARGB numbers with alpha in the top byte, so the rows compare their
        // expected values as unsigned ints.
        t.parameter = make(Parameter::TYPE_COLOR, 0xFF000000u);
    } else if (kind == "red") {
        t.parameter = make(Parameter::TYPE_COLOR, 0xFFFF0000u);
    } else if (kind == "text") {
        t.parameter = make(Parameter::TYPE_TEXT, QString());
    } else if (kind == "file") {
        t.parameter = make(Parameter::TYPE_FILE, QString());
    } else if (kind == "button") {
        t.parameter = make(Parameter::TYPE_BUTTON, QVariant());
    } else if (kind == "proxyflag") { // "Auto perspective" over "ByPass"
        // The inner bypass flag is hidden and true, so the inverting proxy over it reads false.
        t.inner = std::make_unique<Parameter>(QStringLiteral("ByPass"), Parameter::TYPE_BOOL, false, true, nullptr);
        auto proxy = std::make_unique<ProxyParameter>(t.inner.get(), QStringLiteral("Target"), true, false, nullptr);
        proxy->inverted = true;
        t.parameter = std::move(proxy);
    } else if (kind == "proxyreal") {
        t.inner = make(Parameter::TYPE_DOUBLE, 0.5, 0.0, 10.0);
        // The proxy's own range stays at its defaults; the clamping row expects the inner range
        // 0..10 to apply.
        t.parameter = std::make_unique<ProxyParameter>(t.inner.get(), QStringLiteral("Target"), true, 0.0, nullptr);
    }
    return t;
}

// Hands everything under its prefix on to its parameters, as the listeners
// that own an address family do: the prefix is cut off first.
class ParameterListener : public OSCListener
{
public:
    static QString prefix() { return QStringLiteral("/orbel/test/"); }

    ParameterListener(WorkContext *context, QList<Parameter *> parameters)
        : OSCListener(context)
        , m_parameters(std::move(parameters))
    {
        // The handler records the thread it runs on and offers the rest of the address to each
        // parameter in turn, stopping at the first one that takes it.
        addPrefixHandler(prefix(), [this](OSCMessage *message) {
            handlerThread = QThread::currentThread();
            // Cutting off the prefix leaves the key and any component: /orbel/test/tint/g becomes
            // tint/g.
            const QString rest = message->address().mid(prefix().size());
            for (Parameter *p : m_parameters) {
                if (p->parseOSCCommand(rest, message->arguments()))
                    break;
            }
        });
    }
    ~ParameterListener() override { detachFromPort(); }

    // Atomic because it is written on the port's thread and read on the test thread.
    std::atomic<QThread *> handlerThread{nullptr};

private:
    // List order decides which parameter gets the first chance at a message.
    const QList<Parameter *> m_parameters;
};

} // namespace

class TestParameterOSC : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void keyMatching_data();
    void keyMatching();
    void appliesCheckedValues_data();
    void appliesCheckedValues();
    void appliedInArrivalOrderAndDroppedWithTheParameter();
    void udpRoundTripAppliesOnTheGuiThread();

private:
    // Supplies one existing file, plus paths to a missing file and to a folder, for the file rows.
    orbeltest::TempFolder m_folder;
    QString m_existingFile;
};

void TestParameterOSC::initTestCase()
{
    QVERIFY(m_folder.isValid());
    m_existingFile = m_folder.file("picture.png");
    QFile file(m_existingFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The file only has to exist; nothing reads it as an image.
    file.write("not really a picture");
}

void TestParameterOSC::keyMatching_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QVariantList>("arguments");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<bool>("refused"); // logged: its key, but no value

    const QVariantList half{0.5};
    // taken is what parseOSCCommand returns; the address must be the key, or the key followed by a
    // slash and a component.
    QTest::newRow("key") << "Duration, sec" << "duration" << half << true << false;
    QTest::newRow("keys are lower-case, compared exactly") << "Duration, sec" << "Duration" << half << false << false;
    // A matching key with no arguments is not taken, but it logs a refusal that names the
    // parameter.
    QTest::newRow("no arguments") << "Duration, sec" << "duration" << QVariantList() << false << true;
    QTest::newRow("component without arguments") << "Fade In, sec" << "fadein/x" << QVariantList() << false << true;
    // With no arguments and a different key, nothing is logged, because the refusal needs the key
    // to match first.
    QTest::newRow("another key without arguments") << "Duration, sec" << "fadein" << QVariantList() << false
                                                   << false;
    // The key must be followed by the end of the address or a slash, so durationx does not match.
    QTest::newRow("longer address") << "Duration, sec" << "durationx" << half << false << false;
    QTest::newRow("component") << "Fade In, sec" << "fadein/x" << half << true << false;
    // When the key itself contains a slash, the test expects neither the whole key nor its head to
    // match.
    QTest::newRow("slash in the key, whole") << "Red 1/gamma" << "red1/gamma" << half << false << false;
    QTest::newRow("slash in the key, head") << "Red 1/gamma" << "red1" << half << false << false;
    // An empty key takes nothing, not even an empty address.
    QTest::newRow("empty key, empty address") << ", nameless" << "" << half << false << false;
    QTest::newRow("empty key, component") << ", nameless" << "/r" << half << false << false;
}

void TestParameterOSC::keyMatching()
{
    QFETCH(QString, name);
    QFETCH(QString, address);
    QFETCH(QVariantList, arguments);
    QFETCH(bool, taken);
    QFETCH(bool, refused);

    Parameter p(name, Parameter::TYPE_DOUBLE, true, 0.0, nullptr);
    QSignalSpy changes(&p, &Parameter::valueChange);
    // Captures log output so the refusal line can be compared exactly.
    orbeltest::LogLines log;
    QCOMPARE(p.parseOSCCommand(address, arguments), taken);
    const QStringList expectedLog{QStringLiteral("OSC message for parameter \"%1\" carries no value; refused").arg(name)};
    QCOMPARE(log.lines(), refused ? expectedLog : QStringList());
    QCOMPARE(changes.count(), 0); // posted, not applied yet
    // Delivering only this object's MetaCall events runs the posted application, so a taken
    // message now changes the value once.
    QCoreApplication::sendPostedEvents(&p, QEvent::MetaCall);
    QCOMPARE(changes.count(), taken ? 1 : 0);
    // Only taken rows end at 0.5; all the others keep the constructed 0.0.
    QCOMPARE(p.value(), QVariant(taken ? 0.5 : 0.0));
}

void TestParameterOSC::appliesCheckedValues_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QVariantList>("arguments");
    QTest::addColumn<QVariant>("expected");
    QTest::addColumn<QString>("warning"); // a pattern of the logged refusal, or empty

    // The patterns end in $ so each row checks how the message ends, whatever text comes before
    // it.
    const QString notFinite = QStringLiteral("refused: not a finite number$");
    QTest::newRow("real") << "real" << "target" << QVariantList{2.5} << QVariant(2.5) << QString();
    QTest::newRow("real from an int") << "real" << "target" << QVariantList{3} << QVariant(3.0) << QString();
    QTest::newRow("real, component ignored") << "real" << "target/x" << QVariantList{2.0} << QVariant(2.0)
                                             << QString();
    // Numbers are clamped into the range rather than refused: 12 in 0..10 becomes 10.
    QTest::newRow("real above range") << "real" << "target" << QVariantList{12.0} << QVariant(10.0) << QString();
    QTest::newRow("real far below range") << "real" << "target" << QVariantList{-1e300} << QVariant(0.0)
                                          << QString();
    // A refused value leaves the constructed 0.5 in place and logs the reason.
    QTest::newRow("real NaN") << "real" << "target" << QVariantList{NaN} << QVariant(0.5) << notFinite;
    QTest::newRow("real +inf") << "real" << "target" << QVariantList{Inf} << QVariant(0.5) << notFinite;
    QTest::newRow("real -inf, component") << "real" << "target/x" << QVariantList{-Inf} << QVariant(0.5)
                                          << notFinite;
    QTest::newRow("real from a word") << "real" << "target" << QVariantList{"abc"} << QVariant(0.5) << notFinite;
    // The warning describes a blob by its size before stating the same refusal.
    QTest::newRow("real from a blob") << "real" << "target" << QVariantList{QByteArray("\x01\x02")}
                                      << QVariant(0.5) << "a blob of 2 bytes .*not a finite number$";
    // A normalised parameter takes real units over OSC and stores the fraction: 2.5 in 0..10
    // becomes 0.25.
    QTest::newRow("normalised takes real units") << "normalised" << "target" << QVariantList{2.5} << QVariant(0.25)
                                                 << QString();
    QTest::newRow("normalised above range") << "normalised" << "target" << QVariantList{12.0} << QVariant(1.0)
                                            << QString();
    // The range 10..0 still accepts any value between its two bounds.
    QTest::newRow("reversed range, within") << "reversed" << "target" << QVariantList{7.0} << QVariant(7.0)
                                            << QString();
    QTest::newRow("reversed range, above") << "reversed" << "target" << QVariantList{15.0} << QVariant(10.0)
                                           << QString();
    QTest::newRow("reversed range, below") << "reversed" << "target" << QVariantList{-5.0} << QVariant(0.0)
                                           << QString();
    // A read-only parameter refuses without logging any warning.
    QTest::newRow("read-only") << "readonly" << "target" << QVariantList{2.5} << QVariant(0.5) << QString();

    const QString notInteger = QStringLiteral("refused: not a finite integer$");
    QTest::newRow("int") << "int" << "target" << QVariantList{7} << QVariant(7) << QString();
    // Reals are rounded to the nearest int, so 2.6 gives 3.
    QTest::newRow("int from a real rounds") << "int" << "target" << QVariantList{2.6} << QVariant(3) << QString();
    QTest::newRow("int above range") << "int" << "target" << QVariantList{99} << QVariant(10) << QString();
    QTest::newRow("int below range") << "int" << "target" << QVariantList{-3} << QVariant(0) << QString();
    // 1e12 does not fit in an int, so it is refused instead of clamped to 10.
    QTest::newRow("int beyond int") << "int" << "target" << QVariantList{1e12} << QVariant(1) << notInteger;
    QTest::newRow("int NaN") << "int" << "target" << QVariantList{NaN} << QVariant(1) << notInteger;

    QTest::newRow("flag") << "flag" << "target" << QVariantList{true} << QVariant(true) << QString();
    // A number is read as a flag, so 1 becomes true.
    QTest::newRow("flag from a number") << "flag" << "target" << QVariantList{1} << QVariant(true) << QString();
    QTest::newRow("flag from a word") << "flag" << "target" << QVariantList{"yes"} << QVariant(false)
                                      << "refused: not a flag or a finite number$";
    QTest::newRow("flag NaN") << "flag" << "target" << QVariantList{NaN} << QVariant(false)
                              << "refused: not a flag or a finite number$";

    QTest::newRow("selector index") << "selector" << "target" << QVariantList{2} << QVariant(2) << QString();
    // Indices are clamped to the items: 7 gives the last index, 2, and -1 gives 0.
    QTest::newRow("selector past the items") << "selector" << "target" << QVariantList{7} << QVariant(2)
                                             << QString();
    QTest::newRow("selector before the items") << "selector" << "target" << QVariantList{-1} << QVariant(0)
                                               << QString();
    QTest::newRow("selector inf") << "selector" << "target" << QVariantList{Inf} << QVariant(1) << notInteger;

    const QString badComponent = QStringLiteral("refused: not a finite colour component$");
    // Reals are fractions of 255 and ints are channel values; with only three values, alpha is
    // left as it was. Here 0.5 * 255 = 127.5 ends up as 0x7F.
    QTest::newRow("colour from fractions") << "black" << "target" << QVariantList{1.0, 0.5, 0.0}
                                           << QVariant(0xFFFF7F00u) << QString();
    // Four ints give red, green, blue and alpha, so 255, 128, 0, 64 becomes 0x40FF8000, with alpha
    // first.
    QTest::newRow("colour from channels") << "black" << "target" << QVariantList{255, 128, 0, 64}
                                          << QVariant(0x40FF8000u) << QString();
    // Ints are clamped to 0..255 and fractions to 0..1: 300 gives 255 and -5 gives 0.
    QTest::newRow("colour channels clamped") << "black" << "target" << QVariantList{300, -5, 0}
                                             << QVariant(0xFFFF0000u) << QString();
    QTest::newRow("colour fractions clamped") << "black" << "target" << QVariantList{2.0, -1.0, 0.0, 0.5}
                                              << QVariant(0x7FFF0000u) << QString();
    // One bad component refuses the whole colour, so it stays black.
    QTest::newRow("colour with NaN") << "black" << "target" << QVariantList{1.0, NaN} << QVariant(0xFF000000u)
                                     << badComponent;
    QTest::newRow("colour with a word") << "black" << "target" << QVariantList{255, "x"} << QVariant(0xFF000000u)
                                        << badComponent;
    // An address with a component sets one channel: g at 0.5 gives 0x7F green.
    QTest::newRow("component g") << "black" << "target/g" << QVariantList{0.5} << QVariant(0xFF007F00u)
                                 << QString();
    QTest::newRow("component a") << "black" << "target/a" << QVariantList{0} << QVariant(0x00000000u)
                                 << QString();
    // Long names such as red are accepted too.
    QTest::newRow("component red") << "black" << "target/red" << QVariantList{255} << QVariant(0xFFFF0000u)
                                   << QString();
    QTest::newRow("component b clamped") << "black" << "target/b" << QVariantList{300} << QVariant(0xFF0000FFu)
                                         << QString();
    QTest::newRow("component r -inf") << "black" << "target/r" << QVariantList{-Inf} << QVariant(0xFF000000u)
                                      << badComponent;
    // Unknown names, including upper-case ones, are logged and change nothing.
    QTest::newRow("component unknown") << "black" << "target/x" << QVariantList{255} << QVariant(0xFF000000u)
                                       << "colour component \"x\" .* is unknown";
    QTest::newRow("component upper-case") << "black" << "target/R" << QVariantList{255} << QVariant(0xFF000000u)
                                          << "colour component \"R\" .* is unknown";
    // l sets the lightness, and 255 on black gives white.
    QTest::newRow("lightness of black") << "black" << "target/l" << QVariantList{255} << QVariant(0xFFFFFFFFu)
                                        << QString();
    // Pure red has the lightness 128 of 255 in Qt's HSL form, hence the 1s.
    QTest::newRow("hue of red") << "red" << "target/h" << QVariantList{85} << QVariant(0xFF01FF01u) << QString();
    // Zero saturation turns red into grey at its lightness of 128, which is 0x80 in each channel.
    QTest::newRow("saturation of red") << "red" << "target/s" << QVariantList{0} << QVariant(0xFF808080u)
                                       << QString();

    QTest::newRow("text") << "text" << "target" << QVariantList{"hello"} << QVariant("hello") << QString();
    // A number is converted to its text.
    QTest::newRow("text from a number") << "text" << "target" << QVariantList{42} << QVariant("42") << QString();
    QTest::newRow("text at the limit") << "text" << "target"
                                       << QVariantList{QString(Parameter::MaxOSCTextLength, 'x')}
                                       << QVariant(QString(Parameter::MaxOSCTextLength, 'x')) << QString();
    // One character past MaxOSCTextLength is refused, not cut short.
    QTest::newRow("text past the limit") << "text" << "target"
                                         << QVariantList{QString(Parameter::MaxOSCTextLength + 1, 'x')}
                                         << QVariant(QString()) << "refused: longer than the text limit$";
    QTest::newRow("text from a blob") << "text" << "target" << QVariantList{QByteArray("ab")} << QVariant(QString())
                                      << "refused: not a text$";

    // Only a path to an existing file is accepted; a folder is refused like a missing file.
    QTest::newRow("file, existing") << "file" << "target" << QVariantList{m_existingFile}
                                    << QVariant(m_existingFile) << QString();
    QTest::newRow("file, missing") << "file" << "target" << QVariantList{m_folder.file("missing.png")}
                                   << QVariant(QString()) << "refused: not an existing file$";
    QTest::newRow("file, a folder") << "file" << "target" << QVariantList{m_folder.path()} << QVariant(QString())
                                    << "refused: not an existing file$";

    // A button has no value to set; a message to it presses nothing.
    QTest::newRow("button") << "button" << "target" << QVariantList{1} << QVariant() << QString();

    // The inverting proxy writes the inverse of true to the inner flag, and value() reports the
    // inner false.
    QTest::newRow("inverting proxy") << "proxyflag" << "target" << QVariantList{true} << QVariant(false)
                                     << QString();
    // The proxy's value is the inner one, clamped into the inner range 0..10.
    QTest::newRow("proxy clamps to the inner range") << "proxyreal" << "target" << QVariantList{12.0}
                                                     << QVariant(10.0) << QString();
}

void TestParameterOSC::appliesCheckedValues()
{
    QFETCH(QString, kind);
    QFETCH(QString, address);
    QFETCH(QVariantList, arguments);
    QFETCH(QVariant, expected);
    QFETCH(QString, warning);

    Target t = makeTarget(kind);
    Parameter *p = t.parameter.get();
    QVERIFY(p);
    // Kept to decide whether a signal is due: an accepted value equal to the old one must not
    // signal.
    const QVariant before = p->value();
    QSignalSpy changes(p, &Parameter::valueChange);
    if (!warning.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));

    // Every row's address matches the key, so each message is taken even when its value is
    // refused.
    QVERIFY(p->parseOSCCommand(address, arguments));
    QCoreApplication::sendPostedEvents(p, QEvent::MetaCall);

    QCOMPARE(p->value(), expected);
    QCOMPARE(changes.count(), expected == before ? 0 : 1);
}

void TestParameterOSC::appliedInArrivalOrderAndDroppedWithTheParameter()
{
    QVariantList applied;
    // The callback records each applied value so their order can be checked.
    auto p = std::make_unique<Parameter>(QStringLiteral("Gain"), Parameter::TYPE_DOUBLE, true, 0.0,
                                         [&applied](const QVariant &v) { applied << v; });
    p->setMaximum(10.0);
    QVERIFY(p->parseOSCCommand("gain", {1.0}));
    // An address with a component on a plain double is taken like the bare key.
    QVERIFY(p->parseOSCCommand("gain/x", {2.0}));
    QVERIFY(p->parseOSCCommand("gain", {3.0}));
    QCoreApplication::sendPostedEvents(p.get(), QEvent::MetaCall);
    // The posted calls apply in the order the messages were parsed.
    QCOMPARE(applied, (QVariantList{1.0, 2.0, 3.0}));

    // The pending call goes with the object; under the sanitiser, running it
    // on the deleted parameter would be reported.
    QVERIFY(p->parseOSCCommand("gain", {4.0}));
    p.reset();
    // Qt drops posted events for a deleted object, so flushing all MetaCall events applies nothing
    // more.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    QCOMPARE(applied.size(), 3);
}

void TestParameterOSC::udpRoundTripAppliesOnTheGuiThread()
{
    // The application object's thread is the GUI thread, where the callbacks are expected to run.
    QThread *const guiThread = QCoreApplication::instance()->thread();
    QList<QThread *> callbackThreads;
    Parameter gain(QStringLiteral("Gain, dB"), Parameter::TYPE_DOUBLE, true, 0.0,
                   [&](const QVariant &) { callbackThreads << QThread::currentThread(); });
    gain.setMaximum(10.0);
    Parameter tint(QStringLiteral("Tint"), Parameter::TYPE_COLOR, true, 0xFF000000u,
                   [&](const QVariant &) { callbackThreads << QThread::currentThread(); });

    const QHostAddress localHost(QHostAddress::LocalHost);
    // Sender and receiver both use localhost on a free port, so the test does not clash with ports
    // already in use.
    OSCPort port(localHost, localHost, orbeltest::freeUdpPort());
    WorkContext context;
    context.oscPort = &port;
    // Creating the listener registers its prefix with the port in the context, which the next line
    // checks.
    ParameterListener listener(&context, {&gain, &tint});
    QVERIFY(port.listeners().contains(ParameterListener::prefix()));
    port.startListening();
    // A datagram sent before the socket is bound would be lost.
    QTRY_VERIFY_WITH_TIMEOUT(port.isBound(), WaitMs);

    // The NaN gain is refused and logged, and its warning must be registered before it can arrive.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("for parameter \"Gain, dB\" refused: not a finite number$"));
    // One bundle carries three messages in order, so the later 12.5 is the last gain applied.
    OSCBundle bundle;
    bundle.addPacket(new OSCMessage("/orbel/test/gain", {std::numeric_limits<float>::quiet_NaN()}));
    bundle.addPacket(new OSCMessage("/orbel/test/tint/g", {0.5f}));
    bundle.addPacket(new OSCMessage("/orbel/test/gain", {12.5f})); // beyond the range
    QUdpSocket sender;
    // The whole encoded bundle must go out as a single datagram.
    QCOMPARE(sender.writeDatagram(bundle.encoded(), localHost, port.port()), qint64(bundle.encoded().size()));

    // 12.5 is clamped to the maximum of 10; waiting for this value also covers the earlier
    // messages in the bundle.
    QTRY_COMPARE_WITH_TIMEOUT(gain.value(), QVariant(10.0), WaitMs);
    // Setting g to 0.5 on black gives 0x7F green.
    QCOMPARE(tint.value(), QVariant(0xFF007F00u));
    // Two callbacks, both on the GUI thread, because the refused NaN caused none.
    QCOMPARE(callbackThreads, (QList<QThread *>{guiThread, guiThread}));
    // OSCPort is itself the thread the handler ran on, so parsing happens off the GUI thread while
    // the values are applied on it.
    QCOMPARE(listener.handlerThread.load(), static_cast<QThread *>(&port));
    port.stopListening();
}

ORBEL_TEST_MAIN(TestParameterOSC)
#include "tst_parameterosc.moc"
