// COLLADA camera optics read from the file: perspective and orthographic,
// the values each camera states (and which it leaves out), found by the
// name the importer gives the camera's node; a damaged or hostile document
// ends the reading safely.
#include "testsupport.h"

#include "colladacamerareader.h"

#include <cmath>

using meshgate::ColladaCameraReader;
using meshgate::ColladaOptics;

namespace {

// The document the table rows read: camera "wide" states xfov 60, aspect 1.5 and planes 0.5 and
// 50, plus a yfov of 10 under another profile's technique that must not count; "flat" is
// orthographic with xmag 2 and ymag 1; "odd" has a yfov that is no number. Node A has an id, B
// inside it only a scoped id, "Nameless" only a name, C points at a camera of another file, and D
// names "odd" before "wide".
const char kScene[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">\n"
    "  <library_cameras>\n"
    "    <camera id=\"wide\">\n"
    "      <optics>\n"
    "        <technique_common>\n"
    "          <perspective><xfov sid=\"xfov\"> 60 </xfov><aspect_ratio>1.5</aspect_ratio>\n"
    "            <znear>0.5</znear><zfar>50</zfar></perspective>\n"
    "        </technique_common>\n"
    "        <technique profile=\"other\"><perspective><yfov>10</yfov></perspective></technique>\n"
    "      </optics>\n"
    "    </camera>\n"
    "    <camera id=\"flat\"><optics><technique_common>\n"
    "      <orthographic><xmag>2</xmag><ymag>1</ymag></orthographic>\n"
    "    </technique_common></optics></camera>\n"
    "    <camera id=\"odd\"><optics><technique_common>\n"
    "      <perspective><yfov>forty</yfov></perspective>\n"
    "    </technique_common></optics></camera>\n"
    "  </library_cameras>\n"
    "  <library_visual_scenes>\n"
    "    <visual_scene id=\"scene\">\n"
    "      <node id=\"A\" name=\"Alpha\">\n"
    "        <instance_camera url=\"#wide\"/>\n"
    "        <node sid=\"B\"><instance_camera url=\"#flat\"/></node>\n"
    "      </node>\n"
    "      <node name=\"Nameless\"><instance_camera url=\"#wide\"/></node>\n"
    "      <node id=\"C\"><instance_camera url=\"other.dae#wide\"/></node>\n"
    "      <node id=\"D\"><instance_camera url=\"#odd\"/><instance_camera url=\"#wide\"/></node>\n"
    "    </visual_scene>\n"
    "  </library_visual_scenes>\n"
    "</COLLADA>\n";

// Values a camera leaves out come back as NaN, and NaN never equals itself, so two NaNs must count
// as the same here.
bool same(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

} // namespace

class TestColladaCameraReader : public QObject
{
    Q_OBJECT

private slots:
    void opticsOfTheNodesCameras_data();
    void opticsOfTheNodesCameras();
    void modelCameras();
    void damagedAndHostileDocuments();
};

void TestColladaCameraReader::opticsOfTheNodesCameras_data()
{
    // NaN in an expected row marks a value the camera does not state.
    const double none = std::nan("");
    QTest::addColumn<QString>("node");
    QTest::addColumn<bool>("found");
    QTest::addColumn<bool>("orthographic");
    QTest::addColumn<QVector<double>>("values"); // x, y, aspect, near, far

    // Other profiles' techniques do not count; a node is named by its id,
    // else its scoped id; its first camera is its camera.
    QTest::newRow("by id") << "A" << true << false << QVector<double>{60, none, 1.5, 0.5, 50};
    // B's orthographic camera gives only its two magnifications, so aspect and both planes stay
    // unstated.
    QTest::newRow("by scoped id") << "B" << true << true << QVector<double>{2, 1, none, none, none};
    // "Alpha" is A's name attribute, not its id, so no node is found by it.
    QTest::newRow("not by name") << "Alpha" << false << false << QVector<double>();
    QTest::newRow("nameless") << "Nameless" << false << false << QVector<double>();
    // The url's part before '#' points outside this document, so the node has no camera the reader
    // takes.
    QTest::newRow("camera of another file") << "C" << false << false << QVector<double>();
    // D's first camera is "odd", so its unreadable yfov gives NaN and "wide" after it is not used.
    QTest::newRow("no number") << "D" << true << false << QVector<double>{none, none, none, none, none};
}

void TestColladaCameraReader::opticsOfTheNodesCameras()
{
    QFETCH(QString, node);
    QFETCH(bool, found);
    QFETCH(bool, orthographic);
    QFETCH(QVector<double>, values);
    ColladaCameraReader reader;
    // The byte count leaves out the string literal's closing zero.
    QVERIFY(reader.read(kScene, sizeof kScene - 1));
    const ColladaOptics *optics = reader.find(node.toStdString());
    QCOMPARE(optics != nullptr, found);
    if (!optics)
        return;
    QCOMPARE(optics->orthographic, orthographic);
    // Same order as the values column: x, y, aspect, near, far.
    const double read[] = {optics->x, optics->y, optics->aspectRatio, optics->zNear, optics->zFar};
    for (int i = 0; i < 5; ++i)
        QVERIFY2(same(read[i], values[i]), qPrintable(QStringLiteral("value %1: %2").arg(i).arg(read[i])));
}

// The importer's cube: two cameras given by their vertical angle.
void TestColladaCameraReader::modelCameras()
{
    ColladaCameraReader reader;
    // The macro is a path prefix joined to the literal by string concatenation.
    QVERIFY(reader.readFile(ORBEL_ASSIMP_MODELS "/Collada/cube_triangulate.dae"));
    const ColladaOptics *camera = reader.find("Camera");
    QVERIFY(camera);
    // The cube's cameras give only the vertical angle, so x stays unstated.
    QVERIFY(std::isnan(camera->x));
    QCOMPARE(camera->y, 37.8493);
    QCOMPARE(camera->aspectRatio, 1.0);
    QCOMPARE(camera->zNear, 10.0);
    QCOMPARE(camera->zFar, 1000.0);
    QVERIFY(reader.find("testCamera"));
    QCOMPARE(reader.find("testCamera")->y, 37.8501);
}

// Cut short, the reading reports the fault and keeps what came before;
// entities that would swell the document are refused by the parser.
void TestColladaCameraReader::damagedAndHostileDocuments()
{
    const QByteArray whole(kScene);
    // The cut falls inside the visual scene, after node A and its inner node B but before D, so A
    // is read and D is not.
    const QByteArray cut = whole.left(whole.indexOf("<node name=\"Nameless\""));
    ColladaCameraReader reader;
    QVERIFY(!reader.read(cut.constData(), std::size_t(cut.size())));
    QVERIFY(reader.find("A"));
    QVERIFY(!reader.find("D"));

    // Each entity a1 to a11 is ten copies of the one before, so &a11; would expand to 10^11 copies
    // of "lol", about 3 x 10^11 bytes.
    QByteArray laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE COLLADA [\n<!ENTITY a0 \"lol\">\n";
    for (int i = 1; i < 12; ++i)
        laughs += QStringLiteral("<!ENTITY a%1 \"&a%2;&a%2;&a%2;&a%2;&a%2;&a%2;&a%2;&a%2;&a%2;&a%2;\">\n")
                      .arg(i)
                      .arg(i - 1)
                      .toUtf8();
    laughs += "]>\n<COLLADA><library_cameras><camera id=\"c\"><optics><technique_common><perspective><xfov>&a11;"
              "</xfov></perspective></technique_common></optics></camera></library_cameras></COLLADA>\n";
    ColladaCameraReader hostile;
    // The parser refuses the expansion, so the read reports failure.
    QVERIFY(!hostile.read(laughs.constData(), std::size_t(laughs.size())));

    ColladaCameraReader empty;
    // An empty buffer and a file that cannot be opened both make the reading fail.
    QVERIFY(!empty.read("", 0));
    QVERIFY(!empty.readFile("/nonexistent/scene.dae"));
}

ORBEL_TEST_MAIN(TestColladaCameraReader)
#include "tst_colladacamerareader.moc"
