/*
 * Checks OSCAddressIndex, which calls back with the numbers of the keys whose text equals a
 * message's address (exact keys) or begins it (prefix keys), in key order. expectedMatches is the
 * reference: a plain scan comparing QStrings. Each row is run against the Chosen and Tree forms,
 * for a message built in code and for one parsed from its encoded bytes, whose address is read
 * from the datagram. The large table checks the default form past MostKeysTested keys, and both
 * forms below that bound, against the reference.
 */
#include "osc/oscaddressindex.h"
#include "osc/oscdatagram.h"
#include "osc/oscmessage.h"
#include "osc/oscparser.h"
#include "testsupport.h"

using Key = OSCAddressIndex::Key;
using Form = OSCAddressIndex::Form;

// Lets QVector<Key> be a QTest data column.
Q_DECLARE_METATYPE(QVector<Key>)

namespace {

// Keys are kept in the order forEachMatch gives them, so comparing lists also checks order and
// that no key repeats.
QList<int> matchesOf(const OSCAddressIndex &index, const OSCMessage &message)
{
    QList<int> found;
    index.forEachMatch(message, [&](int key) { found.append(key); });
    return found;
}

// What the index must find: the keys the decoded address is, or starts
// with, in key order.
QList<int> expectedMatches(const QVector<Key> &keys, const QString &address)
{
    QList<int> expected;
    for (int k = 0; k < keys.size(); ++k) {
        // Prefixes need not end at a slash: "/orbel/sl" matches "/orbel/slice1/x".
        if (keys[k].exact ? address == keys[k].text : address.startsWith(keys[k].text))
            expected.append(k);
    }
    return expected;
}

// The address as received: the view over a parsed datagram.
struct Received
{
    // The address is encoded and parsed again, so that the message read from the datagram takes
    // its address from the bytes. On failure the parser's problem is logged and parsed stays
    // false.
    explicit Received(const QString &address)
        : bytes(OSCMessage(address).encoded())
    {
        QString problem;
        parsed = OSCParser().parse(bytes, bytes.size(), datagram, &problem);
        if (!parsed)
            qWarning() << problem;
    }

    // Kept beside the datagram parsed from it.
    QByteArray bytes;
    OSCDatagram datagram;
    bool parsed = false;
};

} // namespace

class TestOSCAddressIndex : public QObject
{
    Q_OBJECT

private slots:
    void matchesInKeyOrder_data();
    void matchesInKeyOrder();
    void treeAgreesWithEveryKeyTestedOnALargeTable();
};

void TestOSCAddressIndex::matchesInKeyOrder_data()
{
    QTest::addColumn<QVector<Key>>("keys");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QList<int>>("matches");

    const QVector<Key> family{{"/orbel/slice", false}, {"/orbel/sl", false}, {"/orbel/slices", true},
                              {"/", false}, {"/orbel/slice1/opacity", true}, {"/orbel/slice1/opacity", false}};
    // "/orbel/slice1/x" matches keys 0, 1 and the root 3; the exact key 2 and both keys 4 and 5
    // are longer than the address.
    QTest::newRow("part of a segment and a whole one") << family << "/orbel/slice1/x" << QList<int>{0, 1, 3};
    QTest::newRow("a segment's prefix matches a longer segment") << family << "/orbel/slices/x" << QList<int>{0, 1, 3};
    QTest::newRow("exact form only on the whole address") << family << "/orbel/slices" << QList<int>{0, 1, 2, 3};
    QTest::newRow("exact and prefix form of one text") << family << "/orbel/slice1/opacity"
                                                       << QList<int>{0, 1, 3, 4, 5};
    QTest::newRow("prefix form past the exact one") << family << "/orbel/slice1/opacityX" << QList<int>{0, 1, 3, 5};
    // Only the root key is not longer than "/orbel/s".
    QTest::newRow("address shorter than the keys") << family << "/orbel/s" << QList<int>{3};
    QTest::newRow("only the root") << family << "/other" << QList<int>{3};

    const QVector<Key> nested{{"/abc", false}, {"/a", false}, {"/ab", false}, {"", false}, {"/ab", true}};
    QTest::newRow("keys inside each other") << nested << "/abcd" << QList<int>{0, 1, 2, 3};
    // Key 3 is empty and so a prefix of every address.
    QTest::newRow("empty key matches everything") << nested << "/x" << QList<int>{3};
    QTest::newRow("exact among prefixes") << nested << "/ab" << QList<int>{1, 2, 3, 4};

    // Long keys are tested on their last eight bytes first.
    const QVector<Key> longKeys{{"/orbel/playlist1/item", false}, {"/orbel/playlist1/volume", true},
                                {"/orbel/playlist1/items", false}};
    QTest::newRow("long prefix") << longKeys << "/orbel/playlist1/item2/name" << QList<int>{0};
    QTest::newRow("long keys inside each other") << longKeys << "/orbel/playlist1/items2" << QList<int>{0, 2};
    QTest::newRow("long exact") << longKeys << "/orbel/playlist1/volume" << QList<int>{1};
    // One byte past the exact key 1 no longer matches it, and the prefix key 0 differs at "item".
    QTest::newRow("long exact, one byte more") << longKeys << "/orbel/playlist1/volumes" << QList<int>{};

    // U+00E9 and U+00EA share their first UTF-8 byte.
    const QVector<Key> accents{{QString::fromUtf8("/\xc3\xa9"), false}, {QString::fromUtf8("/\xc3\xaa/x"), true},
                               {QString::fromUtf8("/e"), false}};
    QTest::newRow("non-ASCII prefix") << accents << QString::fromUtf8("/\xc3\xa9t\xc3\xa9") << QList<int>{0};
    // Key 0 shares the first UTF-8 byte of the address but not the second, so only the exact key 1
    // matches.
    QTest::newRow("first byte shared, code point not") << accents << QString::fromUtf8("/\xc3\xaa/x") << QList<int>{1};
    // The address is "e" followed by a combining accent: with no normalisation only the "/e" key 2
    // matches.
    QTest::newRow("decomposed accent is another text") << accents << QString::fromUtf8("/e\xcc\x81") << QList<int>{2};
}

// Every row through both forms of the index, for the address made in code
// and as received.
void TestOSCAddressIndex::matchesInKeyOrder()
{
    QFETCH(QVector<Key>, keys);
    QFETCH(QString, address);
    QFETCH(QList<int>, matches);
    QCOMPARE(expectedMatches(keys, address), matches); // the table itself

    // The parsed view has to give back the same address before its matches mean anything.
    Received received(address);
    QVERIFY(received.parsed);
    const OSCMessage view = received.datagram.message(0);
    QCOMPARE(view.address(), address);
    const OSCMessage made(address);
    for (const Form form : {Form::Chosen, Form::Tree}) {
        const OSCAddressIndex index(keys, form);
        QCOMPARE(matchesOf(index, made), matches);
        QCOMPARE(matchesOf(index, view), matches);
    }
}

// Keys a lone surrogate leaves without a UTF-8 form are compared as text,
// in their place among the others.
void TestOSCAddressIndex::treeAgreesWithEveryKeyTestedOnALargeTable()
{
    QVector<Key> keys;
    const QStringList stems{"/orbel/slice", "/orbel/sensor", "/orbel/s", "/orbel/playlist1/", "/", "/orbel/",
                            QString::fromUtf8("/\xc3\xa9l\xc3\xa9ment"), QStringLiteral("/a\U0001F600")};
    // Each stem with each of four endings, as a prefix key and as an exact key: 8 * 4 * 2 = 64
    // keys.
    for (const QString &stem : stems) {
        for (const QString &end : {QString(), QStringLiteral("1"), QStringLiteral("12"), QStringLiteral("1/x")}) {
            keys.append({stem + end, false});
            keys.append({stem + end, true});
        }
    }
    keys.append({QStringLiteral("/lone") + QChar(0xD800), false});
    // Inserted at 3, so this key without a UTF-8 form sits among keys that have one and shifts
    // every later key number by one.
    keys.insert(3, {QStringLiteral("/lone") + QChar(0xD800) + QStringLiteral("/x"), true});
    // The full table has to exceed the bound for the default form to be tested beyond it.
    QVERIFY(keys.size() > OSCAddressIndex::MostKeysTested);

    QStringList addresses{"/", "/orbel", "/orbel/", "/orbel/s", "/orbel/slic", "/orbel/slice", "/orbel/slice1",
                          "/orbel/slice12/x", "/orbel/slice1/x", "/orbel/slice1/xy", "/orbel/sensor2",
                          "/orbel/playlist1/play", "/orbel/playlist1", "/other",
                          QString::fromUtf8("/\xc3\xa9l\xc3\xa9ment1/x"), QString::fromUtf8("/\xc3\xa9l"),
                          QStringLiteral("/a\U0001F600"), QStringLiteral("/a\U0001F601"),
                          QStringLiteral("/lone") + QChar(0xD800) + QStringLiteral("/x"),
                          QStringLiteral("/lone") + QChar(0xD800) + QStringLiteral("/y"), "/lone"};
    const OSCAddressIndex tree(keys);
    // The first MostKeysTested keys, the lone-surrogate key at 3 among them, built in the default
    // form and as a tree.
    QVector<Key> fewKeys = keys.mid(0, OSCAddressIndex::MostKeysTested);
    const OSCAddressIndex fewTested(fewKeys);
    const OSCAddressIndex fewTree(fewKeys, Form::Tree);
    for (const QString &address : addresses) {
        const OSCMessage message(address);
        QCOMPARE(matchesOf(tree, message), expectedMatches(keys, address));
        QCOMPARE(matchesOf(fewTested, message), expectedMatches(fewKeys, address));
        QCOMPARE(matchesOf(fewTree, message), expectedMatches(fewKeys, address));
    }
}

ORBEL_TEST_MAIN(TestOSCAddressIndex)
#include "tst_oscaddressindex.moc"
