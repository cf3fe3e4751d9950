// The check of a binary FBX file's node records against the importer's own
// reading of them: records built here in both layouts, whole and damaged in
// each way the reader trusts, the damaged file that stopped the editor, and
// every binary file of the importer's test models, judged beside what the
// importer itself makes of the file in a process of its own.
#include "testsupport.h"

#include "fbxrecordcheck.h"
#include "fbxshapecheck.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QtEndian>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <cstring>

using meshgate::FbxRecordCheck;

namespace {

const char ImporterOption[] = "--read-with-importer";

// A record of either layout; end offsets are filled in by place().
struct Record
{
    QByteArray name;
    QByteArray properties;
    int propertyCount = 0;
    QList<Record> nested;

    QByteArray place(qint64 at, bool wide) const
    {
        const int word = wide ? 8 : 4;
        const qint64 nestedAt = at + 3 * word + 1 + name.size() + properties.size();
        QByteArray inner;
        for (const Record &child : nested)
            inner += child.place(nestedAt + inner.size(), wide);
        if (!nested.isEmpty())
            inner += QByteArray(3 * word + 1, '\0');
        QByteArray head(3 * word + 1, '\0');
        const quint64 fields[] = {quint64(nestedAt + inner.size()), quint64(propertyCount), quint64(properties.size())};
        for (int i = 0; i < 3; ++i) {
            if (wide)
                qToLittleEndian<quint64>(fields[i], head.data() + i * word);
            else
                qToLittleEndian<quint32>(quint32(fields[i]), head.data() + i * word);
        }
        head[3 * word] = char(name.size());
        return head + name + properties + inner;
    }
};

QByteArray text(const QByteArray &value)
{
    QByteArray length(4, '\0');
    qToLittleEndian<quint32>(quint32(value.size()), length.data());
    return 'S' + length + value;
}

QByteArray integer(qint32 value)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian<qint32>(value, bytes.data());
    return 'I' + bytes;
}

QByteArray doubles(const QVector<double> &values)
{
    QByteArray head(12, '\0');
    qToLittleEndian<quint32>(quint32(values.size()), head.data());
    qToLittleEndian<quint32>(quint32(values.size() * 8), head.data() + 8);
    QByteArray data(values.size() * 8, '\0');
    for (int i = 0; i < values.size(); ++i)
        qToLittleEndian<double>(values[i], data.data() + 8 * i);
    return 'd' + head + data;
}

// A small document: a header element with a version and a geometry with
// its points, nested two deep; the top-level null record and a footer.
QByteArray document(quint32 version)
{
    const bool wide = version >= 7500;
    QByteArray bytes = QByteArray("Kaydara FBX Binary  \0\x1a\0", 23);
    QByteArray v(4, '\0');
    qToLittleEndian<quint32>(version, v.data());
    bytes += v;
    Record header{"FBXHeaderExtension", {}, 0, {Record{"FBXVersion", integer(qint32(version)), 1, {}}}};
    Record points{"Vertices", doubles({0, 0, 0, 1, 0, 0, 0, 1, 0}), 1, {}};
    Record geometry{"Geometry", integer(300) + text("Geometry::G") + text("Mesh"), 3, {points}};
    Record objects{"Objects", {}, 0, {geometry}};
    bytes += header.place(bytes.size(), wide);
    bytes += objects.place(bytes.size(), wide);
    return bytes + QByteArray(wide ? 25 : 13, '\0') + QByteArray(16, '\xfa');
}

// Offsets in the document above, by layout.
int firstRecord() { return 27; }
int wordOf(bool wide) { return wide ? 8 : 4; }
// The "Objects" record follows the header's.
int objectsAt(const QByteArray &doc, bool wide)
{
    return int(wide ? qFromLittleEndian<quint64>(doc.constData() + firstRecord())
                    : qFromLittleEndian<quint32>(doc.constData() + firstRecord()));
}

void putWord(QByteArray &doc, int at, quint64 value, bool wide)
{
    if (wide)
        qToLittleEndian<quint64>(value, doc.data() + at);
    else
        qToLittleEndian<quint32>(quint32(value), doc.data() + at);
}

quint64 wordAt(const QByteArray &doc, int at, bool wide)
{
    return wide ? qFromLittleEndian<quint64>(doc.constData() + at) : qFromLittleEndian<quint32>(doc.constData() + at);
}

enum class Importer { Reads, Fails, Stops };

// What the importer makes of the file, in a process of its own (its
// assertion ends the process it runs in).
Importer importerOn(const QString &path)
{
    QProcess reader;
    reader.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(ImporterOption), path});
    if (!reader.waitForFinished(120000)) {
        reader.kill();
        reader.waitForFinished();
        return Importer::Stops;
    }
    if (reader.exitStatus() != QProcess::NormalExit)
        return Importer::Stops;
    return reader.exitCode() == 0 ? Importer::Reads : Importer::Fails;
}

int readWithImporter(const char *path)
{
    Assimp::Importer importer;
    return importer.ReadFile(path, 0) ? 0 : 1;
}

} // namespace

class TestFbxRecordCheck : public QObject
{
    Q_OBJECT

private slots:
    void records_data();
    void records();
    void theFileThatStoppedTheEditor();
    void everyBinaryTestModelTheImporterReads();
};

void TestFbxRecordCheck::records_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("why");

    for (const quint32 version : {7400u, 7500u}) {
        const bool wide = version >= 7500;
        const int word = wordOf(wide);
        const QByteArray whole = document(version);
        const int objects = objectsAt(whole, wide);
        // Objects: its name, then Geometry nested in it.
        const int geometry = objects + 3 * word + 1 + 7;
        const QString layout = QString::number(version) + QLatin1Char(' ');
        auto row = [&](const char *name) -> QTestData & { return QTest::newRow(qPrintable(layout + QLatin1String(name))); };

        row("whole") << whole << QString();
        row("no footer") << whole.left(objectsAt(whole, wide)) + QByteArray(3 * word + 1, '\0') << QString();

        QByteArray past = whole;
        putWord(past, firstRecord(), quint64(whole.size()) + 1, wide);
        row("end offset beyond the file") << past << QStringLiteral("ends beyond the file");

        QByteArray before = whole;
        putWord(before, firstRecord(), firstRecord(), wide);
        row("end offset before the record") << before << QStringLiteral("ends before it begins");

        QByteArray list = whole;
        // The length that wraps the reader's pointer (64-bit) or merely
        // reaches past the file (32-bit).
        putWord(list, firstRecord() + 2 * word, wide ? ~quint64(0) - 200 : 0xffffff00u, wide);
        row("property list past the file") << list << QStringLiteral("properties run past");

        QByteArray nested = whole;
        putWord(nested, geometry, wordAt(whole, objects, wide) + 1, wide);
        row("nested record past its parent") << nested << QStringLiteral("ends beyond the file or its parent");

        QByteArray count = whole;
        putWord(count, geometry + word, 4, wide);
        row("more properties than the list holds") << count << QStringLiteral("fewer properties than it counts");

        QByteArray closing = whole;
        closing[int(wordAt(whole, objects, wide)) - 1] = '\x01';
        row("closing null record not zero") << closing << QStringLiteral("closing null record is not zero");

        QByteArray string = whole;
        // Geometry's second property, a text, claims more than the list.
        const int second = geometry + 3 * word + 1 + 8 + 5;
        qToLittleEndian<quint32>(0x7fffffffu, string.data() + second + 1);
        row("text past the list") << string << QStringLiteral("runs past its record's properties");

        QByteArray type = whole;
        type[geometry + 3 * word + 1 + 8] = 'Q';
        row("unknown property type") << type << QStringLiteral("unknown type");

        row("cut inside a record") << whole.left(geometry + 10) << QStringLiteral("ends beyond the file");
    }
    QTest::newRow("header only") << QByteArray("Kaydara FBX Binary  \0\x1a", 22) << QStringLiteral("inside its header");
    QTest::newRow("text file") << QByteArray("; FBX 7.4.0 project file\nObjects:  {\n}\n") << QString();
}

// Whole records pass; each kind of damage is refused, by what it is, before
// the importer reads it; and the importer on its own reads the whole ones.
void TestFbxRecordCheck::records()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, why);
    FbxRecordCheck check;
    QCOMPARE(check.check(file.constData(), std::size_t(file.size())), why.isEmpty());
    QVERIFY2(QString::fromStdString(check.why()).contains(why), check.why().c_str());

    // The scene import refuses through the same check.
    meshgate::FbxShapeCheck shape;
    QCOMPARE(shape.check(file.constData(), std::size_t(file.size())), why.isEmpty());

    if (why.isEmpty() && file.startsWith("Kaydara")) {
        orbeltest::TempFolder folder;
        const QString path = folder.file(QStringLiteral("scene.fbx"));
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write(file) == file.size());
        out.close();
        QVERIFY(importerOn(path) != Importer::Stops);
    }
}

// The fuzzer's find: the importer stops its process on it, the check
// refuses it.
void TestFbxRecordCheck::theFileThatStoppedTheEditor()
{
    const QString path = QStringLiteral(ORBEL_DAMAGED_BINARY_SCENE);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QCOMPARE(importerOn(path), Importer::Stops);
    FbxRecordCheck check;
    QVERIFY(!check.check(bytes.constData(), std::size_t(bytes.size())));
    QVERIFY2(QString::fromStdString(check.why()).contains(QLatin1String("properties run past")), check.why().c_str());
    std::string why;
    QVERIFY(!meshgate::FbxShapeCheck::sound(path.toStdString(), why));
    QCOMPARE(why, check.why());
}

// Whatever binary file the importer reads, the check lets through.
void TestFbxRecordCheck::everyBinaryTestModelTheImporterReads()
{
    int read = 0;
    int binary = 0;
    QDirIterator files(QStringLiteral(ORBEL_ASSIMP_MODELS), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly) || !file.peek(18).startsWith("Kaydara FBX Binary"))
            continue;
        const QByteArray bytes = file.readAll();
        ++binary;
        FbxRecordCheck check;
        const bool sound = check.check(bytes.constData(), std::size_t(bytes.size()));
        const Importer importer = importerOn(path);
        if (importer == Importer::Reads)
            ++read;
        QVERIFY2(importer != Importer::Reads || sound, qPrintable(path + QLatin1String(": ") + check.why().c_str()));
    }
    // Debian's assimp-testmodels holds nine binary FBX files, eight of which
    // the importer reads.
    QVERIFY2(binary >= 8 && read >= 8, qPrintable(QStringLiteral("%1 binary, %2 read").arg(binary).arg(read)));
}

int main(int argc, char *argv[])
{
    if (argc == 3 && std::strcmp(argv[1], ImporterOption) == 0)
        return readWithImporter(argv[2]);
    orbeltest::prepareApplication();
    QApplication app(argc, argv);
    TestFbxRecordCheck tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_fbxrecordcheck.moc"
