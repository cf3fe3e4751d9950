/*
 * Writes an FbxTextScene as an ASCII FBX file. write first flattens the faces into three lists in
 * corner order (vertex coordinates, UVs and polygon vertex indices). It then streams the header,
 * the global settings, an optional camera node attribute and model, the mesh geometry with its UV
 * layer, and the connections. Object ids are fixed: 100 is the camera attribute, 200 the camera
 * model, 300 the geometry and 400 the mesh model. The connections hang 100 under 200 and 300 under
 * 400, and hang both models under the root 0.
 */
#include "fbxtextscene.h"

#include <QFile>
#include <QStringList>
#include <QTextStream>

namespace orbeltest {

namespace {

// Seventeen significant digits are enough for the written text to read back as the same double.
QString number(double value)
{
    return QString::number(value, 'g', 17);
}

// Values are joined by commas with no spaces, the form of the array bodies written below.
QString joined(const QList<double> &values)
{
    QStringList words;
    for (double v : values)
        words << number(v);
    return words.join(QLatin1Char(','));
}

// Writes one Properties70 line for a camera property. Only the two names checked here get the type
// "enum", and every other name gets "double". The value is formatted the same way in both cases.
QString property(const QString &name, double value)
{
    const bool whole = name == QLatin1String("ApertureMode") || name == QLatin1String("CameraProjectionType");
    return QStringLiteral("\t\t\tP: \"%1\", \"%2\", \"\", \"A\",%3\n")
        .arg(name, whole ? QStringLiteral("enum") : QStringLiteral("double"), number(value));
}

} // namespace

// Corners are numbered in face order and never shared between faces. A square followed by a
// triangle gives the indices 0,1,2,-4,4,5,-7 and seven points.
bool FbxTextScene::write(const QString &path) const
{
    QList<double> points;
    QList<double> uvs;
    QStringList indices;
    int corner = 0;
    for (const QList<QVector3D> &face : faces) {
        for (int k = 0; k < face.size(); ++k) {
            points << face[k].x() << face[k].y() << face[k].z();
            // The UVs map -2..2 onto 0..1: x = -2 gives 0, x = 0 gives 0.5 and x = 2 gives 1.
            // Points and UVs are appended in the same corner order, which the ByPolygonVertex /
            // Direct mapping below relies on.
            uvs << (face[k].x() + 2) / 4 << (face[k].y() + 2) / 4;
            // The last corner of a polygon is written as -(index + 1).
            indices << QString::number(k + 1 < face.size() ? corner : -corner - 1);
            ++corner;
        }
    }

    QFile file(path);
    // Truncate, so a rerun with fewer faces leaves no tail of an older file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QTextStream out(&file);
    out.setCodec("UTF-8");
    out << "; FBX 7.4.0 project file\n"
           "FBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: 7400\n}\n"
           "GlobalSettings:  {\n\tVersion: 1000\n\tProperties70:  {\n"
           "\t\tP: \"UpAxis\", \"int\", \"Integer\", \"\",1\n"
           "\t\tP: \"UpAxisSign\", \"int\", \"Integer\", \"\",1\n"
           "\t\tP: \"FrontAxis\", \"int\", \"Integer\", \"\",2\n"
           "\t\tP: \"FrontAxisSign\", \"int\", \"Integer\", \"\",1\n"
           "\t\tP: \"CoordAxis\", \"int\", \"Integer\", \"\",0\n"
           "\t\tP: \"CoordAxisSign\", \"int\", \"Integer\", \"\",1\n"
           "\t\tP: \"UnitScaleFactor\", \"double\", \"Number\", \"\",1\n";
    // Written only when a name is set, inside quotes as given.
    if (!defaultCamera.isEmpty())
        out << "\t\tP: \"DefaultCamera\", \"KString\", \"\", \"\", \"" << defaultCamera << "\"\n";
    out << "\t}\n}\n"
           "Objects:  {\n";
    // Without the camera, neither the node attribute, its model nor their two connections are
    // written, and the scene holds only the mesh.
    if (withCamera) {
        out << "\tNodeAttribute: 100, \"NodeAttribute::Projector\", \"Camera\" {\n\t\tProperties70:  {\n";
        for (const auto &p : cameraProperties)
            out << property(p.first, p.second);
        // FBX cameras look along their node's +X: turned a quarter about
        // +Y, down -Z.
        out << "\t\t}\n\t\tTypeFlags: \"Camera\"\n\t}\n"
               "\tModel: 200, \"Model::Projector\", \"Camera\" {\n\t\tVersion: 232\n\t\tProperties70:  {\n"
               "\t\t\tP: \"Lcl Translation\", \"Lcl Translation\", \"\", \"A\",0,0,"
            << number(cameraDistance)
            << "\n\t\t\tP: \"Lcl Rotation\", \"Lcl Rotation\", \"\", \"A\",0,90,0\n\t\t}\n\t}\n";
    }
    // The counts after '*' count elements, not polygons. Vertices has three per corner, UV has two
    // per corner and PolygonVertexIndex has one per corner.
    out << "\tGeometry: 300, \"Geometry::Faces\", \"Mesh\" {\n"
        << "\t\tVertices: *" << points.size() << " {\n\t\t\ta: " << joined(points) << "\n\t\t}\n"
        << "\t\tPolygonVertexIndex: *" << indices.size() << " {\n\t\t\ta: " << indices.join(QLatin1Char(','))
        << "\n\t\t}\n\t\tGeometryVersion: 124\n"
        << "\t\tLayerElementUV: 0 {\n\t\t\tVersion: 101\n\t\t\tName: \"map1\"\n"
           "\t\t\tMappingInformationType: \"ByPolygonVertex\"\n\t\t\tReferenceInformationType: \"Direct\"\n"
        << "\t\t\tUV: *" << uvs.size() << " {\n\t\t\t\ta: " << joined(uvs) << "\n\t\t\t}\n\t\t}\n"
        << "\t\tLayer: 0 {\n\t\t\tVersion: 100\n\t\t\tLayerElement:  {\n\t\t\t\tType: \"LayerElementUV\"\n"
           "\t\t\t\tTypedIndex: 0\n\t\t\t}\n\t\t}\n\t}\n"
           "\tModel: 400, \"Model::Faces\", \"Mesh\" {\n\t\tVersion: 232\n\t}\n"
           "}\n"
           "Connections:  {\n";
    // Each connection names the object, then its parent: model 200 under the root 0, and attribute
    // 100 under model 200.
    if (withCamera)
        out << "\tC: \"OO\",200,0\n\tC: \"OO\",100,200\n";
    out << "\tC: \"OO\",400,0\n\tC: \"OO\",300,400\n}\n";
    out.flush();
    // Write failures show only through the file. flush pushes the buffered text first, so that a
    // failed write is reflected in the file's error.
    return file.error() == QFile::NoError;
}

} // namespace orbeltest
