/*
 * Builds small FBX scenes in text and binary form, each paired with the verdict FbxShapeCheck
 * should give. Each scene is judged twice: once from memory, and once through the path-based
 * static sound(). Text scenes wrap caller-given connection lines around two Null models, 200 and
 * 201. Binary scenes nest connection records under a Connections record laid out by
 * BinaryElement::place.
 */
#include "testsupport.h"

#include "fbxshapecheck.h"

#include <QFile>
#include <QRegularExpression>
#include <QtEndian>

using meshgate::FbxShapeCheck;

namespace {

QByteArray textScene(const QByteArray &connections)
{
    // The caller's lines must be tab-indented C: lines, each ending in a newline, since they are
    // pasted between the section's braces.
    return "; FBX 7.4.0 project file\nFBXHeaderExtension:  {\n\tFBXVersion: 7400\n}\n"
           "Objects:  {\n\tModel: 200, \"Model::A\", \"Null\" {\n\t}\n\tModel: 201, \"Model::B\", \"Null\" {\n\t}\n}\n"
           "Connections:  {\n"
        + connections + "}\n";
}

// One binary element (version 7400: 32-bit offsets) with its values and
// children; end offsets are filled in by place().
struct BinaryElement
{
    QByteArray name;
    QByteArray values;
    int valueCount = 0;
    QList<BinaryElement> children;

    // at is the record's absolute offset in the file, since the end offset counts from the file's
    // start. For example, a Connections record at 27 with no values puts its children at 27 + 13 +
    // 11 = 51.
    QByteArray place(qint64 at) const
    {
        QByteArray body = values;
        // The 13-byte head holds the end offset, the value count and the value-list length (four
        // bytes each), then one byte of name length.
        const qint64 childrenAt = at + 13 + name.size() + values.size();
        QByteArray inner;
        for (const BinaryElement &child : children)
            inner += child.place(childrenAt + inner.size());
        // A 13-byte zero record closes a list of children; a record without children gets none.
        if (!children.isEmpty())
            inner += QByteArray(13, '\0');
        const qint64 end = childrenAt + inner.size();
        QByteArray record(13, '\0');
        qToLittleEndian<quint32>(quint32(end), record.data());
        qToLittleEndian<quint32>(quint32(valueCount), record.data() + 4);
        qToLittleEndian<quint32>(quint32(values.size()), record.data() + 8);
        record[12] = char(name.size());
        return record + name + body + inner;
    }
};

// The three values mirror a text C: line: the type text "OO" ('S', 32-bit length 2), then child
// and parent as 'L' 64-bit ids.
BinaryElement binaryConnection(qint64 child, qint64 parent)
{
    BinaryElement c{"C", QByteArray(), 3, {}};
    c.values += 'S';
    QByteArray length(4, '\0');
    qToLittleEndian<quint32>(2, length.data());
    c.values += length + "OO";
    for (qint64 id : {child, parent}) {
        QByteArray number(8, '\0');
        qToLittleEndian<qint64>(id, number.data());
        c.values += 'L' + number;
    }
    return c;
}

QByteArray binaryScene(const QList<QPair<qint64, qint64>> &pairs)
{
    // The magic, a zero, 0x1a 0x00 and the 32-bit version make 27 bytes, where the Connections
    // record starts.
    QByteArray bytes("Kaydara FBX Binary  ", 20);
    bytes += '\0';
    bytes += QByteArray("\x1a\x00", 2);
    QByteArray version(4, '\0');
    qToLittleEndian<quint32>(7400, version.data());
    bytes += version;
    BinaryElement connections{"Connections", QByteArray(), 0, {}};
    for (const auto &pair : pairs)
        connections.children << binaryConnection(pair.first, pair.second);
    bytes += connections.place(bytes.size());
    // This zero record ends the top-level list; no footer follows.
    return bytes + QByteArray(13, '\0');
}

} // namespace

class TestFbxShapeCheck : public QObject
{
    Q_OBJECT

private slots:
    void scenes_data();
    void scenes();
};

void TestFbxShapeCheck::scenes_data()
{
    QTest::addColumn<QByteArray>("scene");
    QTest::addColumn<bool>("sound");
    // Each row replaces %1, so the Layer line gets an index ("0 "), nothing, or a key ("0:").
    const QByteArray geometry = "Objects:  {\n\tGeometry: 300, \"Geometry::G\", \"Mesh\" {\n\t\tLayer: %1{\n\t\t\t"
                                "Version: 100\n\t\t}\n\t}\n}\n";

    QTest::newRow("tree") << textScene("\tC: \"OO\",200,0\n\tC: \"OO\",201,200\n") << true;
    QTest::newRow("one object under two parents") << textScene("\tC: \"OO\",201,0\n\tC: \"OO\",201,200\n\tC: \"OO\",200,0\n")
                                                  << true;
    QTest::newRow("model connected to itself") << textScene("\tC: \"OO\",200,0\n\tC: \"OO\",200,200\n") << false;
    QTest::newRow("two models in a ring") << textScene("\tC: \"OO\",201,0\n\tC: \"OO\",200,201\n\tC: \"OO\",201,200\n")
                                          << false;
    // The OP connection also counts as an edge: 201 hangs under 200 through a property, and 200
    // under 201 closes the ring.
    QTest::newRow("property connection in a ring")
        << textScene("\tC: \"OO\",200,0\n\tC: \"OP\",201,200, \"DiffuseColor\"\n\tC: \"OO\",200,201\n") << false;
    // The reader takes an id's leading digits, so these are the same object.
    QTest::newRow("ring through ids written apart") << textScene("\tC: \"OO\",200,200.0\n") << false;
    QTest::newRow("no id: no connection") << textScene("\tC: \"OO\",\"x\",\"x\"\n") << true;
    // C: lines outside a Connections section form no edges, so 200 under itself passes.
    QTest::newRow("connections outside their section") << QByteArray("C: \"OO\",200,200\n") << true;
    QTest::newRow("not an FBX file") << QByteArray("<?xml version=\"1.0\"?>\n<COLLADA/>\n") << true;
    QTest::newRow("binary tree") << binaryScene({{200, 0}, {201, 200}}) << true;
    QTest::newRow("binary ring") << binaryScene({{200, 0}, {201, 200}, {200, 201}}) << false;
    QTest::newRow("geometry layer with its index") << QByteArray(geometry).replace("%1", "0 ") << true;
    QTest::newRow("geometry layer without its index") << QByteArray(geometry).replace("%1", "") << false;
    QTest::newRow("geometry layer with a key for its index") << QByteArray(geometry).replace("%1", "0:") << false;
}

// A ring of connections and a geometry layer without its index are refused
// with their reason; a tree of any shape, and whatever is no FBX document,
// is let through.
void TestFbxShapeCheck::scenes()
{
    QFETCH(QByteArray, scene);
    QFETCH(bool, sound);
    FbxShapeCheck check;
    QCOMPARE(check.check(scene.constData(), std::size_t(scene.size())), sound);
    // why() must be empty exactly when the scene passes.
    QCOMPARE(check.why().empty(), sound);
    if (!sound)
        QVERIFY(QString::fromStdString(check.why()).contains(QRegularExpression("ring|layer")));

    // The same bytes written to a file must get the same verdict from sound(path, why); only the
    // verdict is compared here.
    orbeltest::TempFolder folder;
    const QString path = folder.file(QStringLiteral("scene.fbx"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(scene) == scene.size());
    file.close();
    std::string why;
    QCOMPARE(FbxShapeCheck::sound(path.toStdString(), why), sound);
}

ORBEL_TEST_MAIN(TestFbxShapeCheck)
#include "tst_fbxshapecheck.moc"
