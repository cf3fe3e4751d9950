/*
 * Tests the OSC parser and encoder against exact datagram bytes. Helpers build big-endian sizes,
 * bundles and single-int messages, so each row can state its wire bytes, and they compare argument
 * lists by type, with NaN equal to NaN. Each datagram is parsed two ways: into an owned packet
 * tree, and into an OSCDatagram of message views that decode arguments on request. Both forms must
 * agree on the result and, for malformed input, on the reported problem. The liblo oscsend tool
 * serves as reference sender, and the encoding cases check our bytes and that what we encode
 * parses back.
 */
#include "osc/oscbundle.h"
#include "osc/oscdatagram.h"
#include "osc/oscmessage.h"
#include "osc/oscparser.h"
#include "testsupport.h"

#include <QProcess>
#include <QUdpSocket>
#include <QtEndian>

#include <cmath>
#include <limits>
#include <memory>

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text); // blanks are skipped
}

// Most significant byte first, the order OSC uses for sizes and numbers; int32(7) gives 00 00 00
// 07.
QByteArray int32(qint32 value)
{
    char bytes[4];
    qToBigEndian(value, bytes);
    return QByteArray(bytes, 4);
}

// A bundle's bytes: marker, time tag, then each element behind its size.
QByteArray bundleBytes(const QList<QByteArray> &elements, const QByteArray &timeTag = hex("00000000 00000001"))
{
    // The marker is taken with its terminating zero, eight bytes in all, so the time tag starts on
    // a four-byte boundary.
    QByteArray bytes = QByteArray("#bundle", 8) + timeTag;
    for (const QByteArray &element : elements)
        bytes += int32(element.size()) + element;
    return bytes;
}

QByteArray messageBytes(const char *address, int value)
{
    // Built with our own encoder, so tests that use it also rely on OSCMessage::encoded.
    OSCMessage message(QString::fromLatin1(address), {QVariant(value)});
    return message.encoded();
}

// Argument lists compared by type and value; NaN equals NaN here.
bool sameArguments(const QVariantList &actual, const QVariantList &expected, QString *why)
{
    // A count mismatch is reported before any element is compared.
    if (actual.size() != expected.size()) {
        *why = QStringLiteral("%1 arguments, expected %2").arg(actual.size()).arg(expected.size());
        return false;
    }
    for (int i = 0; i < actual.size(); ++i) {
        const QVariant &a = actual.at(i);
        const QVariant &e = expected.at(i);
        // NaN never equals itself as a double, so two NaN doubles are accepted here through isnan.
        const bool bothNaN = a.userType() == QMetaType::Double && e.userType() == QMetaType::Double
                             && std::isnan(a.toDouble()) && std::isnan(e.toDouble());
        // Types must match exactly: an int 1 does not equal a qlonglong 1 or a double 1.0 here.
        if (a.userType() != e.userType() || !(bothNaN || a == e)) {
            *why = QStringLiteral("argument %1 is %2 %3, expected %4 %5")
                       .arg(i + 1).arg(QLatin1String(a.typeName())).arg(a.toString())
                       .arg(QLatin1String(e.typeName())).arg(e.toString());
            return false;
        }
    }
    return true;
}

// Parses all of bytes; null means the datagram was dropped or held nothing to deliver, and
// problem, when given, says why.
std::unique_ptr<OSCPacket> parse(const QByteArray &bytes, QString *problem = nullptr)
{
    return std::unique_ptr<OSCPacket>(OSCParser().parse(bytes, bytes.size(), problem));
}

// Null for a failed parse or a bundle.
OSCMessage *asMessage(const std::unique_ptr<OSCPacket> &packet)
{
    return packet && !packet->isBundle() ? static_cast<OSCMessage *>(packet.get()) : nullptr;
}

// Casts every element to a message, which holds because parsing flattens nested bundles into their
// messages.
QStringList addressesOf(const OSCBundle &bundle)
{
    QStringList addresses;
    for (const OSCPacket *packet : bundle.packets())
        addresses << static_cast<const OSCMessage *>(packet)->address();
    return addresses;
}

} // namespace

class TestOSCParser : public QObject
{
    Q_OBJECT

private slots:
    void oscsendWireFormat_data();
    void oscsendWireFormat();
    void acceptedMessages_data();
    void acceptedMessages();
    void malformedDatagramsAreDropped_data();
    void malformedDatagramsAreDropped();
    void sizeIsCheckedAgainstTheBytes();
    void bundlesFlattenInDatagramOrder();
    void bundleNestingIsBounded();
    void bundleWithoutMessagesYieldsNothing();
    void encoding_data();
    void encoding();
    void bundleEncoding();
};

void TestOSCParser::oscsendWireFormat_data()
{
    QTest::addColumn<QStringList>("oscsendArguments");
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<QString>("problem");      // empty: the message is accepted
    QTest::addColumn<QVariantList>("parsed");  // the arguments handlers receive
    QTest::addColumn<QVariantList>("sent");    // what our encoder takes to make the same bytes

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("no arguments") << QStringList{"/a"} << hex("2f610000 2c000000") << QString()
                                  << QVariantList{} << QVariantList{};
    // The parsed float arrives as a double; sent holds a float because the encoder writes a double
    // as a 64-bit 'd' argument and only a float as 'f'.
    QTest::newRow("float") << QStringList{"/orbel/slice1/opacity", "f", "0.5"}
                           << hex("2f6f7262 656c2f73 6c696365 312f6f70 61636974 79000000 2c660000 3f000000")
                           << QString() << QVariantList{0.5} << QVariantList{0.5f};
    QTest::newRow("int and float") << QStringList{"/x", "if", "1", "0.5"}
                                   << hex("2f780000 2c696600 00000001 3f000000") << QString()
                                   << QVariantList{1, 0.5} << QVariantList{1, 0.5f};
    // The 64-bit int and the double keep their own types when parsed.
    QTest::newRow("int, int64, double")
        << QStringList{"/n", "ihd", "-2", "-9000000000", "1.5"}
        << hex("2f6e0000 2c696864 00000000 fffffffe fffffffd e78ee600 3ff80000 00000000") << QString()
        << QVariantList{-2, qlonglong(-9000000000LL), 1.5}
        << QVariantList{-2, qlonglong(-9000000000LL), 1.5};
    // A non-ASCII string checks that parser and encoder both use UTF-8.
    QTest::newRow("UTF-8 strings") << QStringList{"/s", "ss", "hello", "Grüße"}
                                   << hex("2f730000 2c737300 68656c6c 6f000000 4772c3bc c39f6500")
                                   << QString() << QVariantList{"hello", "Grüße"}
                                   << QVariantList{"hello", "Grüße"};
    // An empty string still takes its four zero bytes and stays one argument.
    QTest::newRow("empty string") << QStringList{"/e", "s", ""} << hex("2f650000 2c730000 00000000")
                                  << QString() << QVariantList{""} << QVariantList{""};
    // T and F carry no bytes, so the int follows the tag string directly.
    QTest::newRow("true, false, int") << QStringList{"/tf", "TFi", "7"}
                                      << hex("2f746600 2c544669 00000000 00000007") << QString()
                                      << QVariantList{true, false, 7} << QVariantList{true, false, 7};
    // NaN survives as a double NaN; sameArguments is what lets it compare equal.
    QTest::newRow("NaN is carried") << QStringList{"/ff", "f", "nan"} << hex("2f666600 2c660000 7fc00000")
                                    << QString() << QVariantList{nan}
                                    << QVariantList{std::numeric_limits<float>::quiet_NaN()};
    QTest::newRow("infinity is carried") << QStringList{"/ff", "f", "inf"}
                                         << hex("2f666600 2c660000 7f800000") << QString()
                                         << QVariantList{inf}
                                         << QVariantList{std::numeric_limits<float>::infinity()};
    // Tags of known size that carry nothing for a handler are read over; our
    // encoder makes none of them (empty "sent").
    QTest::newRow("char skipped") << QStringList{"/c", "ci", "A", "7"}
                                  << hex("2f630000 2c636900 00000041 00000007") << QString()
                                  << QVariantList{7} << QVariantList{};
    QTest::newRow("nil skipped") << QStringList{"/nil", "Ni", "7"}
                                 << hex("2f6e696c 00000000 2c4e6900 00000007") << QString()
                                 << QVariantList{7} << QVariantList{};
    QTest::newRow("infinitum skipped") << QStringList{"/inf", "fI", "0.5"}
                                       << hex("2f696e66 00000000 2c664900 3f000000") << QString()
                                       << QVariantList{0.5} << QVariantList{};
    QTest::newRow("MIDI skipped") << QStringList{"/m", "mi", "90403f00", "7"}
                                  << hex("2f6d0000 2c6d6900 90403f00 00000007") << QString()
                                  << QVariantList{7} << QVariantList{};
    QTest::newRow("symbol skipped") << QStringList{"/y", "Si", "sym", "7"}
                                    << hex("2f790000 2c536900 73796d00 00000007") << QString()
                                    << QVariantList{7} << QVariantList{};
}

// liblo's oscsend is the reference peer: its datagram must be the bytes we
// expect, parse to the typed arguments handlers rely on, and come out of our
// own encoder byte for byte.
void TestOSCParser::oscsendWireFormat()
{
    QFETCH(QStringList, oscsendArguments);
    QFETCH(QByteArray, wire);
    QFETCH(QString, problem);
    QFETCH(QVariantList, parsed);
    QFETCH(QVariantList, sent);

    QUdpSocket receiver;
    // Port 0 lets the system pick a free port, which is then passed to oscsend.
    QVERIFY(receiver.bind(QHostAddress(QHostAddress::LocalHost), 0));
    QProcess oscsend;
    oscsend.start(QStringLiteral("oscsend"),
                  QStringList{"127.0.0.1", QString::number(receiver.localPort())} + oscsendArguments);
    // If oscsend cannot be started, the wait fails with this message.
    QVERIFY2(oscsend.waitForFinished(30000), "oscsend (liblo-tools) did not run");
    QCOMPARE(oscsend.exitCode(), 0);
    // Loopback delivery is not immediate, so the check retries for up to ten seconds.
    QTRY_VERIFY_WITH_TIMEOUT(receiver.hasPendingDatagrams(), 10000);
    // Sized from the pending datagram so nothing is cut; the length read must then equal the
    // expected wire size.
    QByteArray datagram(int(receiver.pendingDatagramSize()), '\0');
    QCOMPARE(receiver.readDatagram(datagram.data(), datagram.size()), qint64(wire.size()));
    // Compared as spaced hex so a failure prints readable bytes.
    QCOMPARE(datagram.toHex(' '), wire.toHex(' '));

    QString reported;
    const auto packet = parse(datagram, &reported);
    // A non-empty problem marks a row the parser must refuse, and the report only has to contain
    // that text.
    if (!problem.isEmpty()) {
        QVERIFY(!packet);
        QVERIFY2(reported.contains(problem), qPrintable(reported));
        return;
    }
    OSCMessage *message = asMessage(packet);
    QVERIFY2(message, qPrintable(reported));
    QCOMPARE(message->address(), oscsendArguments.first());
    QString why;
    QVERIFY2(sameArguments(message->arguments(), parsed, &why), qPrintable(why));

    // Rows whose tags our encoder cannot produce end after parsing; "no arguments" has nothing in
    // either list and still checks the encoder.
    if (sent.isEmpty() && !parsed.isEmpty())
        return;
    const OSCMessage ours(oscsendArguments.first(), sent);
    QCOMPARE(ours.encoded().toHex(' '), wire.toHex(' '));
}

void TestOSCParser::acceptedMessages_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QVariantList>("arguments");

    // A message may leave out the type tag string and then has no arguments.
    QTest::newRow("address without type tags")
        << hex("2f610000") << "/a" << QVariantList{};
    // A zero-length blob is read over, so the int after it is the only argument.
    QTest::newRow("empty blob adds no argument")
        << hex("2f610000 2c626900 00000000 00000007") << "/a" << QVariantList{7};
    // Blob data is padded to a four-byte boundary; the three bytes come back as a QByteArray.
    QTest::newRow("blob")
        << hex("2f610000 2c620000 00000003 41424300") << "/a" << QVariantList{QByteArray("ABC")};
    QTest::newRow("blob of four bytes needs no padding")
        << hex("2f610000 2c626900 00000004 41424344 00000009") << "/a"
        << QVariantList{QByteArray("ABCD"), 9};
    QTest::newRow("bytes after the last argument are ignored")
        << hex("2f610000 2c690000 00000007 deadbeef") << "/a" << QVariantList{7};
    QTest::newRow("int64 extremes")
        << hex("2f610000 2c686800 80000000 00000000 7fffffff ffffffff") << "/a"
        << QVariantList{std::numeric_limits<qlonglong>::min(), std::numeric_limits<qlonglong>::max()};
    // The string's bytes are not valid UTF-8, so they decode to the replacement character.
    QTest::newRow("invalid UTF-8 becomes replacement characters")
        << hex("2f610000 2c730000 ff000000") << "/a" << QVariantList{QString(QChar(0xfffd))};
    // Skipped by their size, adding nothing: the arguments after them are
    // read where they are.
    QTest::newRow("array brackets") << hex("2f610000 2c5b695d 00000000 00000007") << "/a" << QVariantList{7};
    QTest::newRow("colour and time tag")
        << hex("2f610000 2c727469 00000000 ff8000ff 00000001 00000002 00000007") << "/a" << QVariantList{7};
    QTest::newRow("empty symbol") << hex("2f610000 2c536900 00000000 00000007") << "/a" << QVariantList{7};
    // Every tag that carries nothing for a handler appears once; only the final int is kept.
    QTest::newRow("every skipped tag in one message")
        << hex("2f610000 2c4e495b 63726d74 535d6900 00000041 ff8000ff 90403f00 00000001 00000002"
               " 73796d00 00000009")
        << "/a" << QVariantList{9};
    // Addresses are decoded as UTF-8, like string arguments.
    QTest::newRow("UTF-8 address") << hex("2fc3a900 2c690000 00000001") << "/\u00e9" << QVariantList{1};
    QTest::newRow("invalid UTF-8 in the address")
        << hex("2fff0000 2c690000 00000001") << "/\ufffd" << QVariantList{1};
}

void TestOSCParser::acceptedMessages()
{
    QFETCH(QByteArray, datagram);
    QFETCH(QString, address);
    QFETCH(QVariantList, arguments);

    QString problem;
    const auto packet = parse(datagram, &problem);
    // Null here means the parse failed or gave a bundle, and problem is printed.
    OSCMessage *message = asMessage(packet);
    QVERIFY2(message, qPrintable(problem));
    QCOMPARE(message->address(), address);
    QString why;
    QVERIFY2(sameArguments(message->arguments(), arguments, &why), qPrintable(why));
    // The empty string must stay an argument: a null QString would be dropped.
    for (const QVariant &argument : message->arguments())
        QVERIFY(!argument.isNull());

    // What the port delivers: a view that decodes an argument when asked.
    OSCDatagram views;
    // The view form is parsed separately and must agree with the owned message.
    QVERIFY(OSCParser().parse(datagram, datagram.size(), views));
    QCOMPARE(views.messageCount(), 1);
    // message returns a view by value.
    const OSCMessage view = views.message(0);
    QCOMPARE(view.argumentCount(), arguments.size());
    QVariantList oneByOne;
    for (int i = 0; i < view.argumentCount(); ++i)
        oneByOne << view.argument(i);
    QVERIFY2(sameArguments(oneByOne, arguments, &why), qPrintable(why));
    // An index one past the last argument gives an invalid QVariant, not a failure.
    QVERIFY(!view.argument(arguments.size()).isValid());
    QCOMPARE(view.address(), address);
    // addressUtf8 gives the raw bytes with their size; decoded as UTF-8 they must equal the
    // decoded address, even where bytes were replaced.
    QCOMPARE(QString::fromUtf8(view.addressUtf8().data(), int(view.addressUtf8().size())), address);
    // arguments() decodes all at once and must agree with the one-by-one reads.
    QVERIFY2(sameArguments(view.arguments(), arguments, &why), qPrintable(why));
}

void TestOSCParser::malformedDatagramsAreDropped_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<QString>("problem");

    QTest::newRow("empty") << QByteArray() << "empty";
    QTest::newRow("1 byte") << QByteArray("/") << "multiple of 4";
    QTest::newRow("3 bytes") << QByteArray("/ab") << "multiple of 4";
    // An empty bundle header is 16 bytes, so 5 more make 21.
    QTest::newRow("21 bytes") << bundleBytes({}) + QByteArray(5, '\0') << "multiple of 4";
    // Four characters fill the word and leave no room for the terminating zero.
    QTest::newRow("address without its zero") << QByteArray("/abc") << "address";
    QTest::newRow("address padding not zero") << hex("2f610078 2c000000") << "address";
    QTest::newRow("address not starting with /") << hex("61000000 2c000000") << "'/'";
    QTest::newRow("type tags without comma") << hex("2f610000 69000000 00000007") << "type tags";
    QTest::newRow("type tags without their zero") << hex("2f610000 2c696969") << "type tags";
    QTest::newRow("type tag padding not zero") << hex("2f610000 2c690078 00000007") << "type tags";
    // A tag of unknown size would leave the arguments after it misread.
    QTest::newRow("unknown type tag") << hex("2f610000 2c786900 00000007") << "/a: unknown type tag 'x'";
    QTest::newRow("char past the end") << hex("2f610000 2c630000") << "passes the end";
    QTest::newRow("time tag cut short") << hex("2f610000 2c740000 00000001") << "passes the end";
    QTest::newRow("symbol without its zero") << hex("2f610000 2c530000 61626364") << "symbol argument 1";
    QTest::newRow("int past the end") << hex("2f610000 2c690000") << "passes the end";
    // Problem texts number arguments from 1.
    QTest::newRow("second int past the end") << hex("2f610000 2c696900 00000001") << "argument 2";
    QTest::newRow("int64 cut short") << hex("2f610000 2c680000 00000001") << "passes the end";
    QTest::newRow("double cut short") << hex("2f610000 2c640000 3ff80000") << "passes the end";
    QTest::newRow("string without its zero") << hex("2f610000 2c730000 61626364") << "string argument 1";
    QTest::newRow("string padding not zero") << hex("2f610000 2c730000 61620078") << "string argument 1";
    QTest::newRow("blob length missing") << hex("2f610000 2c620000") << "passes the end";
    // A size read as a negative signed value is refused.
    QTest::newRow("blob length negative") << hex("2f610000 2c620000 ffffffff 00000000") << "blob";
    QTest::newRow("blob past the end") << hex("2f610000 2c620000 00000010 41424344") << "blob";
    // The claimed size is far beyond the four bytes present.
    QTest::newRow("blob length near 2^31") << hex("2f610000 2c620000 7fffffff 41424344") << "blob";
    QTest::newRow("blob padding not zero") << hex("2f610000 2c620000 00000001 41010000") << "blob";
    // Starts with '#' but is not the bundle marker.
    QTest::newRow("# element that is no bundle") << QByteArray("#bun\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 20)
                                                << "not a bundle";
    // The marker alone, with no time tag, is too short for a bundle.
    QTest::newRow("bundle marker only") << QByteArray("#bundle", 8) << "not a bundle";
    // int32(-4) is read as the first element size.
    QTest::newRow("bundle element size negative") << bundleBytes({}) + int32(-4) << "element size -4";
    // Element sizes must be multiples of 4.
    QTest::newRow("bundle element size not a multiple of 4")
        << bundleBytes({}) + int32(5) + hex("2f610000 2c000000") << "element size 5";
    // Claims 64 bytes where only 8 follow.
    QTest::newRow("bundle element past the end")
        << bundleBytes({}) + int32(64) + hex("2f610000 2c000000") << "element size 64";
    QTest::newRow("bundle element size near 2^31")
        << bundleBytes({}) + int32(0x7ffffffc) + hex("2f610000") << "element size";
    // One bad element refuses the whole bundle, the good message before it included.
    QTest::newRow("bundle with one bad message is dropped whole")
        << bundleBytes({messageBytes("/good", 1), hex("2f610000 2c786900 00000007")})
        << "unknown type tag 'x'";
    // Nested elements are checked for the marker like the top level.
    QTest::newRow("nested element that is no bundle")
        << bundleBytes({QByteArray("#bundlX\0\0\0\0\0\0\0\0\0", 16)}) << "not a bundle";
}

void TestOSCParser::malformedDatagramsAreDropped()
{
    QFETCH(QByteArray, datagram);
    QFETCH(QString, problem);

    QString reported;
    const auto packet = parse(datagram, &reported);
    QVERIFY(!packet);
    // Matched by substring, so the wording around the key text may change.
    QVERIFY2(reported.contains(problem), qPrintable(reported));

    OSCDatagram views;
    QString viewProblem;
    // The view parser must fail the same way and report the identical problem.
    QVERIFY(!OSCParser().parse(datagram, datagram.size(), views, &viewProblem));
    QCOMPARE(viewProblem, reported);
    // A failed parse leaves no messages behind in views.
    QCOMPARE(views.messageCount(), 0);
}

void TestOSCParser::sizeIsCheckedAgainstTheBytes()
{
    // A complete twelve-byte message with one int.
    const QByteArray bytes = hex("2f610000 2c690000 00000007");
    const OSCParser parser;
    QString problem;
    // A size beyond the array is refused before any byte is read, with a report saying so.
    QVERIFY(!parser.parse(bytes, bytes.size() + 4, &problem));
    QVERIFY2(problem.contains("outside"), qPrintable(problem));
    // A negative size is refused as well.
    QVERIFY(!parser.parse(bytes, -4, &problem));

    // Only the first size bytes count: here the int is cut off.
    QVERIFY(!parser.parse(bytes, 8, &problem));
    QVERIFY2(problem.contains("passes the end"), qPrintable(problem));
}

void TestOSCParser::bundlesFlattenInDatagramOrder()
{
    // The same time tag is used at both levels.
    const QByteArray someTime = hex("bc17c200 80000000");
    const QByteArray nested = bundleBytes({messageBytes("/b", 2), messageBytes("/c", 3)}, someTime);
    const QByteArray datagram =
        bundleBytes({messageBytes("/a", 1), nested, QByteArray(), messageBytes("/d", 4)}, someTime);

    QString problem;
    const auto packet = parse(datagram, &problem);
    QVERIFY2(packet && packet->isBundle(), qPrintable(problem));
    const auto *bundle = static_cast<const OSCBundle *>(packet.get());
    // The nested bundle's messages come out in its place, between its neighbours.
    QCOMPARE(addressesOf(*bundle), (QStringList{"/a", "/b", "/c", "/d"}));
    QVERIFY(bundle->isImmediate());
    for (const OSCPacket *element : bundle->packets())
        QVERIFY(!element->isBundle());
    // Index 2 is "/c", the second message of the nested bundle.
    QCOMPARE(static_cast<const OSCMessage *>(bundle->packets().at(2))->arguments(), QVariantList{3});

    OSCDatagram views;
    QVERIFY(OSCParser().parse(datagram, datagram.size(), views));
    QVERIFY(views.isBundle());
    QStringList viewed;
    for (int i = 0; i < views.messageCount(); ++i)
        viewed << views.message(i).address() + QString::number(views.message(i).argument(0).toInt());
    // Views follow the same flattened order, each with its own int.
    QCOMPARE(viewed, (QStringList{"/a1", "/b2", "/c3", "/d4"}));
}

void TestOSCParser::bundleNestingIsBounded()
{
    // Wraps the message in exactly MaxBundleDepth bundles, the deepest nesting accepted.
    QByteArray datagram = messageBytes("/deep", 1);
    for (int depth = 1; depth <= OSCParser::MaxBundleDepth; ++depth)
        datagram = bundleBytes({datagram});
    QString problem;
    const auto deepest = parse(datagram, &problem);
    QVERIFY2(deepest && deepest->isBundle(), qPrintable(problem));
    QCOMPARE(addressesOf(*static_cast<OSCBundle *>(deepest.get())), QStringList{"/deep"});

    // One level more is refused.
    QVERIFY(!parse(bundleBytes({datagram}), &problem));
    QVERIFY2(problem.contains("nested deeper"), qPrintable(problem));
}

void TestOSCParser::bundleWithoutMessagesYieldsNothing()
{
    QString problem;
    // A bundle without messages is no error: no packet comes back and no problem is set.
    QVERIFY(!parse(bundleBytes({}), &problem));
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // Nor is a bundle holding only an empty bundle and an empty element.
    QVERIFY(!parse(bundleBytes({bundleBytes({}), QByteArray()}), &problem));
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void TestOSCParser::encoding_data()
{
    QTest::addColumn<QVariantList>("arguments");
    QTest::addColumn<QByteArray>("wire");

    QTest::newRow("no arguments") << QVariantList{} << hex("2f610000 2c000000");
    QTest::newRow("int 1") << QVariantList{1} << hex("2f610000 2c690000 00000001");
    // A float is written with the 'f' tag and a double with 'd'.
    QTest::newRow("float 1.5") << QVariantList{1.5f} << hex("2f610000 2c660000 3fc00000");
    QTest::newRow("double 1.5") << QVariantList{1.5} << hex("2f610000 2c640000 3ff80000 00000000");
    QTest::newRow("string of 4 characters") << QVariantList{"abcd"}
                                            << hex("2f610000 2c730000 61626364 00000000");
    // A QChar is written as a char argument.
    QTest::newRow("bools, int64, char") << QVariantList{true, false, qlonglong(-1), QChar('A')}
                                        << hex("2f610000 2c544668 63000000 ffffffff ffffffff 00000041");
    // A list becomes an array: its elements' tags go between brackets.
    QTest::newRow("list") << QVariantList{QVariant(QVariantList{1, true, "x"})}
                          << hex("2f610000 2c5b6973 5d000000 00000001 78000000");
    // A null QVariant and a QByteArray add no tag and no bytes.
    QTest::newRow("null and unsupported values carry nothing")
        << QVariantList{QVariant(), QByteArray("blob")} << hex("2f610000 2c000000");
}

void TestOSCParser::encoding()
{
    QFETCH(QVariantList, arguments);
    QFETCH(QByteArray, wire);

    OSCMessage message(QStringLiteral("/a"), arguments);
    QCOMPARE(message.encoded().toHex(' '), wire.toHex(' '));

    // The cached encoding follows a change of the message.
    message.addArgument(7);
    // The last word must be the new int, so encoded must not return the bytes from before
    // addArgument.
    QCOMPARE(message.encoded().right(4), int32(7));
}

void TestOSCParser::bundleEncoding()
{
    OSCBundle immediate;
    immediate.addPacket(new OSCMessage(QStringLiteral("/a")));
    // A bundle built without a time encodes the same time tag that bundleBytes uses by default.
    QCOMPARE(immediate.encoded().toHex(' '),
             bundleBytes({hex("2f610000 2c000000")}).toHex(' '));

    const QDateTime y2k(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC);
    OSCBundle timed(y2k, {new OSCMessage(QStringLiteral("/a"), {1})});
    const QByteArray expected = bundleBytes({messageBytes("/a", 1)}, hex("bc17c200 00000000"));
    // The time tag for this UTC time must match expected byte for byte.
    QCOMPARE(timed.encoded().toHex(' '), expected.toHex(' '));

    // What we encode, we parse back.
    const auto parsed = parse(timed.encoded());
    QVERIFY(parsed && parsed->isBundle());
    QCOMPARE(addressesOf(*static_cast<OSCBundle *>(parsed.get())), QStringList{"/a"});
}

ORBEL_TEST_MAIN(TestOSCParser)
#include "tst_oscparser.moc"
