// FBX camera properties read from the file's element tree, in the text
// form and in both binary layouts: each camera's own values over the
// file's camera template over the format's defaults, found by the name of
// the model that carries it; damaged documents end the reading safely.
#include "testsupport.h"

#include "fbxcamerareader.h"
#include "fbxelementscanner.h"

#include <QtEndian>

#include <cmath>

using meshgate::FbxCameraReader;
using meshgate::FbxCameraSettings;
using meshgate::FbxElementScanner;
using meshgate::FbxElementSink;
using meshgate::FbxValue;

namespace {

// An element of a document: texts (QString), ids (qlonglong), numbers
// (double) and arrays of numbers (QVector<double>) as its values.
struct Element
{
    QByteArray name;
    QVariantList values;
    QList<Element> children;
};

QVariant array(std::initializer_list<double> numbers)
{
    return QVariant::fromValue(QVector<double>(numbers));
}

QByteArray textValue(const QVariant &v)
{
    if (v.userType() == QMetaType::QString)
        return '"' + v.toString().toUtf8() + '"';
    if (v.userType() == QMetaType::LongLong)
        return QByteArray::number(v.toLongLong());
    return QByteArray::number(v.toDouble(), 'g', 17);
}

// The text form; an array becomes "*count { a: ... }".
QByteArray textOf(const Element &e, int depth = 0)
{
    const QByteArray indent(depth, '\t');
    QByteArray out = indent + e.name + ": ";
    QByteArrayList words;
    QList<Element> children = e.children;
    for (const QVariant &v : e.values) {
        if (v.userType() == qMetaTypeId<QVector<double>>()) {
            const QVector<double> numbers = v.value<QVector<double>>();
            words << "*" + QByteArray::number(numbers.size());
            QVariantList items;
            for (double n : numbers)
                items << n;
            children.prepend(Element{"a", items, {}});
        } else {
            words << textValue(v);
        }
    }
    out += words.join(", ");
    if (children.isEmpty())
        return out + "\n";
    out += " {\n";
    for (const Element &child : children)
        out += textOf(child, depth + 1);
    return out + indent + "}\n";
}

QByteArray textDocument(const QList<Element> &top)
{
    QByteArray out = "; FBX 7.4.0 project file\n; a comment, with \"quotes\" and {braces}\n";
    for (const Element &e : top)
        out += textOf(e);
    return out;
}

template<typename T>
QByteArray little(T value)
{
    QByteArray bytes(int(sizeof(T)), '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

QByteArray binaryValue(const QVariant &v)
{
    if (v.userType() == QMetaType::QString) {
        // Object names are "Name", a zero and a one byte, then the class.
        QByteArray text = v.toString().toUtf8();
        const int split = text.indexOf("::");
        if (split >= 0)
            text = text.mid(split + 2) + QByteArray("\0\1", 2) + text.left(split);
        return 'S' + little<quint32>(quint32(text.size())) + text;
    }
    if (v.userType() == QMetaType::LongLong)
        return 'L' + little<qint64>(v.toLongLong());
    if (v.userType() == QMetaType::Double)
        return 'D' + little<double>(v.toDouble());
    const QVector<double> numbers = v.value<QVector<double>>();
    QByteArray data;
    for (double n : numbers)
        data += little<double>(n);
    return 'd' + little<quint32>(quint32(numbers.size())) + little<quint32>(0) + little<quint32>(quint32(data.size()))
        + data;
}

QByteArray field(quint64 value, bool wide)
{
    return wide ? little<quint64>(value) : little<quint32>(quint32(value));
}

// A record at the file offset start.
QByteArray binaryOf(const Element &e, quint64 start, bool wide)
{
    QByteArray values;
    for (const QVariant &v : e.values)
        values += binaryValue(v);
    const int head = (wide ? 24 : 12) + 1 + e.name.size();
    QByteArray children;
    for (const Element &child : e.children)
        children += binaryOf(child, start + quint64(head + values.size() + children.size()), wide);
    if (!e.children.isEmpty())
        children += QByteArray(wide ? 25 : 13, '\0');
    const quint64 end = start + quint64(head + values.size() + children.size());
    return field(end, wide) + field(quint64(e.values.size()), wide) + field(quint64(values.size()), wide)
        + char(e.name.size()) + e.name + values + children;
}

QByteArray binaryDocument(const QList<Element> &top, quint32 version)
{
    const bool wide = version >= 7500;
    QByteArray out = QByteArray("Kaydara FBX Binary  \0\x1a\0", 23) + little<quint32>(version);
    for (const Element &e : top)
        out += binaryOf(e, quint64(out.size()), wide);
    return out + QByteArray(wide ? 25 : 13, '\0') + QByteArray(16, '\xfa');
}

Element property(const char *name, const char *type, double value)
{
    return {"P", {QString::fromLatin1(name), QString::fromLatin1(type), QString(), QStringLiteral("A"), value}, {}};
}

Element properties(QList<Element> list)
{
    return {"Properties70", {}, list};
}

// Two cameras over a template, a light whose field of view is no camera's,
// a camera on no model, and a mesh template that shares a property name.
QList<Element> cameraDocument()
{
    const qlonglong cameraA = 2919869934160LL; // beyond 32 bits, as real ids are
    return {
        {"FBXHeaderExtension", {}, {{"FBXVersion", {qlonglong(7400)}, {}}}},
        {"Definitions",
         {},
         {{"ObjectType",
           {QStringLiteral("NodeAttribute")},
           {{"PropertyTemplate",
             {QStringLiteral("FbxCamera")},
             {properties({property("FilmWidth", "double", 1.5), property("NearPlane", "double", 2)})}}}},
          {"ObjectType",
           {QStringLiteral("Geometry")},
           {{"PropertyTemplate", {QStringLiteral("FbxMesh")}, {properties({property("FilmHeight", "double", 9)})}}}}}},
        {"Objects",
         {},
         {{"NodeAttribute",
           {cameraA, QStringLiteral("NodeAttribute::CamA"), QStringLiteral("Camera")},
           {properties({property("FieldOfView", "FieldOfView", 33), property("NearPlane", "double", 3)}),
            {"TypeFlags", {QStringLiteral("Camera")}, {}}}},
          {"NodeAttribute",
           {qlonglong(101), QStringLiteral("NodeAttribute::Lamp"), QStringLiteral("Light")},
           {properties({property("FieldOfView", "FieldOfView", 99)})}},
          {"NodeAttribute",
           {qlonglong(102), QStringLiteral("NodeAttribute::CamB"), QStringLiteral("Camera")},
           {properties({property("ApertureMode", "enum", 1)})}},
          {"NodeAttribute",
           {qlonglong(103), QStringLiteral("NodeAttribute::Loose"), QStringLiteral("Camera")},
           {properties({property("FieldOfView", "FieldOfView", 77)})}},
          {"Geometry",
           {qlonglong(300), QStringLiteral("Geometry::Mesh"), QStringLiteral("Mesh")},
           {{"Vertices", {array({0, 1, 2, 3, 4, 5})}, {}}}},
          {"Model", {qlonglong(200), QStringLiteral("Model::Front camera"), QStringLiteral("Camera")}, {}},
          {"Model", {qlonglong(201), QStringLiteral("Model::Second"), QStringLiteral("Camera")}, {}},
          {"Model", {qlonglong(202), QStringLiteral("Model::Lamp"), QStringLiteral("Light")}, {}}}},
        {"Connections",
         {},
         {{"C", {QStringLiteral("OO"), cameraA, qlonglong(200)}, {}},
          {"C", {QStringLiteral("OO"), qlonglong(102), qlonglong(201)}, {}},
          {"C", {QStringLiteral("OO"), qlonglong(101), qlonglong(202)}, {}},
          {"C", {QStringLiteral("OP"), qlonglong(103), qlonglong(202), QStringLiteral("x")}, {}}}},
    };
}

// Counts what a scan delivers; every end must close a begun element.
class BalanceSink : public FbxElementSink
{
public:
    void begin(const std::string &, const std::vector<FbxValue> &values) override
    {
        ++depth;
        ++elements;
        balanced = balanced && values.size() <= FbxElementScanner::kMaxValues;
    }
    void end() override
    {
        balanced = balanced && depth > 0;
        --depth;
    }
    int depth = 0;
    int elements = 0;
    bool balanced = true;
};

} // namespace

class TestFbxCameraReader : public QObject
{
    Q_OBJECT

private slots:
    void camerasOverTemplateAndDefaults_data();
    void camerasOverTemplateAndDefaults();
    void modelCamera();
    void damagedDocumentsEndSafely();
};

void TestFbxCameraReader::camerasOverTemplateAndDefaults_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::newRow("text") << textDocument(cameraDocument());
    QTest::newRow("binary 7400") << binaryDocument(cameraDocument(), 7400);
    QTest::newRow("binary 7500") << binaryDocument(cameraDocument(), 7500);
}

void TestFbxCameraReader::camerasOverTemplateAndDefaults()
{
    QFETCH(QByteArray, document);
    FbxCameraReader reader;
    QVERIFY(reader.read(document.constData(), std::size_t(document.size())));

    const FbxCameraSettings *a = reader.find("Front camera");
    QVERIFY(a);
    QCOMPARE(a->value("FieldOfView"), 33.0);
    QCOMPARE(a->value("NearPlane"), 3.0);    // its own over the template's
    QCOMPARE(a->value("FilmWidth"), 1.5);    // the template's
    QCOMPARE(a->value("FilmHeight"), 0.612); // the format's (not the mesh template's)
    QCOMPARE(a->value("ApertureMode"), 2.0);
    QCOMPARE(a->value("NoSuchProperty"), 0.0);
    QVERIFY(a->states("FilmWidth") && !a->states("FilmHeight"));

    const FbxCameraSettings *b = reader.find("Second");
    QVERIFY(b);
    QCOMPARE(b->value("ApertureMode"), 1.0);
    QCOMPARE(b->value("NearPlane"), 2.0);
    QCOMPARE(b->value("FieldOfView"), 25.114999771118164);

    // A light is no camera; an attribute on no model (or joined to it by
    // anything but an object link) is found under no name.
    QVERIFY(!reader.find("Lamp"));
    QVERIFY(!reader.find("Loose"));
    QVERIFY(!reader.find("CamA"));
    QVERIFY(!reader.find(""));
}

// A binary file of the importer's test models, as a modelling program
// wrote it: the field of view given by the focal length on a 16:9 film,
// rendered at 800 x 600.
void TestFbxCameraReader::modelCamera()
{
    FbxCameraReader reader;
    QVERIFY(reader.readFile(ORBEL_ASSIMP_MODELS "/FBX/huesitos.fbx"));
    const FbxCameraSettings *camera = reader.find("Camera");
    QVERIFY(camera);
    QCOMPARE(camera->value("ApertureMode"), 3.0);
    QCOMPARE(camera->value("FocalLength"), 35.0);
    QCOMPARE(camera->value("FilmWidth"), 1.2598425196850394);
    QCOMPARE(camera->value("FilmHeight"), 0.7086614173228346);
    QCOMPARE(camera->value("AspectWidth"), 800.0);
    QCOMPARE(camera->value("CameraProjectionType"), 0.0);
}

// Cut anywhere, bytes changed, nested beyond the limit: the scan stops
// with every begun element ended, and what was read is kept.
void TestFbxCameraReader::damagedDocumentsEndSafely()
{
    const QByteArray documents[] = {binaryDocument(cameraDocument(), 7400), binaryDocument(cameraDocument(), 7500),
                                    textDocument(cameraDocument())};
    for (const QByteArray &whole : documents) {
        for (int size = 0; size < whole.size(); ++size) {
            BalanceSink sink;
            FbxElementScanner::scan(whole.constData(), std::size_t(size), sink);
            QVERIFY2(sink.balanced && sink.depth == 0, qPrintable(QStringLiteral("cut at %1").arg(size)));
            FbxCameraReader reader;
            reader.read(whole.constData(), std::size_t(size));
        }
        for (int at = 0; at < whole.size(); ++at) {
            QByteArray changed = whole;
            changed[at] = char(changed[at] ^ 0xa5);
            BalanceSink sink;
            FbxElementScanner::scan(changed.constData(), std::size_t(changed.size()), sink);
            QVERIFY2(sink.balanced && sink.depth == 0, qPrintable(QStringLiteral("byte %1 changed").arg(at)));
        }
    }

    QByteArray deep;
    for (int i = 0; i < FbxElementScanner::kMaxDepth + 10; ++i)
        deep += "Level: {\n";
    BalanceSink sink;
    QVERIFY(!FbxElementScanner::scan(deep.constData(), std::size_t(deep.size()), sink));
    QVERIFY(sink.balanced && sink.depth == 0);
    QVERIFY(sink.elements <= FbxElementScanner::kMaxDepth + 1);

    // The cameras before the damage stay found.
    const QByteArray whole = textDocument(cameraDocument());
    const QByteArray cut = whole.left(whole.indexOf("C: \"OO\", 102"));
    FbxCameraReader reader;
    QVERIFY(!reader.read(cut.constData(), std::size_t(cut.size())));
    QVERIFY(reader.find("Front camera"));
    QVERIFY(!reader.find("Second"));
}

ORBEL_TEST_MAIN(TestFbxCameraReader)
#include "tst_fbxcamerareader.moc"
