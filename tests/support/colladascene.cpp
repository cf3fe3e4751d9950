/*
 * Writes a ColladaScene as COLLADA 1.4.1 XML by string formatting. write flattens all faces into
 * three float sources (positions, normals, texture coordinates) and one polylist. The camera,
 * image, effect and material parts are written only when withCamera or a non-empty textureFile
 * asks for them.
 */
#include "colladascene.h"

#include <QFile>
#include <QStringList>
#include <QTextStream>

#include <algorithm>

namespace orbeltest {

namespace {

// Space-separated numbers in shortest form: {0.5, -1} gives "0.5 -1".
QString numbers(const QList<float> &values)
{
    QStringList words;
    for (float v : values)
        words << QString::number(double(v));
    return words.join(QLatin1Char(' '));
}

// The accessor's count is the number of tuples: six values with the params X Y Z give count 2 and
// stride 3. The float array's id is the source id followed by "-a", which the accessor points at.
QString source(const QString &id, const QList<float> &values, const QStringList &params)
{
    QString names;
    for (const QString &p : params)
        names += QStringLiteral("<param name=\"%1\" type=\"float\"/>").arg(p);
    return QStringLiteral("<source id=\"%1\"><float_array id=\"%1-a\" count=\"%2\">%3</float_array>"
                          "<technique_common><accessor source=\"#%1-a\" count=\"%4\" stride=\"%5\">%6"
                          "</accessor></technique_common></source>\n")
        .arg(id)
        .arg(values.size())
        .arg(numbers(values))
        .arg(values.size() / params.size())
        .arg(params.size())
        .arg(names);
}

} // namespace

ColladaScene::Face ColladaScene::square(float x, float y, float z, float side, bool facesCamera)
{
    // h is half the side, so side 2 at (0, 0, -3) gives corners from (-1, -1, -3) to (1, 1, -3).
    const float h = side / 2;
    Face face;
    face.corners = {{x - h, y - h, z}, {x + h, y - h, z}, {x + h, y + h, z}, {x - h, y + h, z}};
    // Reversing the corners makes the winding clockwise as seen from the camera, matching the -Z
    // normal that write gives such a face.
    if (!facesCamera)
        std::reverse(face.corners.begin(), face.corners.end());
    face.facesCamera = facesCamera;
    return face;
}

bool ColladaScene::write(const QString &path) const
{
    QList<float> positions;
    QList<float> normals;
    QList<float> uvs;
    QStringList counts;
    QStringList indices;
    int corner = 0;
    for (const Face &face : faces) {
        counts << QString::number(face.corners.size());
        // The normal is always straight along +Z or -Z, chosen by facesCamera alone; the corners
        // are not consulted.
        const float nz = face.facesCamera ? 1.0f : -1.0f;
        for (const QVector3D &c : face.corners) {
            positions << c.x() << c.y() << c.z();
            normals << 0.0f << 0.0f << nz;
            // The texture spans -2..2 of the scene in both directions.
            uvs << (c.x() + 2) / 4 << (c.y() + 2) / 4;
            // Each corner has one position, one normal and one coordinate at the same index, so
            // all three polylist inputs repeat one counter. The third corner written gives "2 2
            // 2".
            indices << QString::number(corner) << QString::number(corner) << QString::number(corner);
            ++corner;
        }
    }
    const bool textured = !textureFile.isEmpty();

    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QTextStream out(&file);
    out.setCodec("UTF-8");
    out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">\n"
           "<asset><unit name=\"meter\" meter=\"1\"/><up_axis>Y_UP</up_axis></asset>\n";
    // Without cameraOptics the camera is a perspective with a 90-degree horizontal field, aspect 1
    // and clip planes from 0.1 to 100.
    if (withCamera)
        out << "<library_cameras><camera id=\"cam\" name=\"Projector\"><optics><technique_common>"
            << (cameraOptics.isEmpty() ? QStringLiteral("<perspective><xfov>90</xfov><aspect_ratio>1</aspect_ratio>"
                                                        "<znear>0.1</znear><zfar>100</zfar></perspective>")
                                       : cameraOptics)
            << "</technique_common></optics></camera></library_cameras>\n";
    // The texture runs image, surface, sampler, lambert diffuse, material. Its texcoord name UV is
    // the one that bind_vertex_input maps to TEXCOORD set 0 further down.
    if (textured)
        out << "<library_images><image id=\"img\"><init_from>" << textureFile << "</init_from></image>"
            << "</library_images>\n"
               "<library_effects><effect id=\"fx\"><profile_COMMON>"
               "<newparam sid=\"surf\"><surface type=\"2D\"><init_from>img</init_from></surface></newparam>"
               "<newparam sid=\"samp\"><sampler2D><source>surf</source></sampler2D></newparam>"
               "<technique sid=\"common\"><lambert><diffuse><texture texture=\"samp\" texcoord=\"UV\"/></diffuse>"
               "</lambert></technique></profile_COMMON></effect></library_effects>\n"
               "<library_materials><material id=\"mat\"><instance_effect url=\"#fx\"/></material>"
               "</library_materials>\n";
    // vcount holds the corners of each face, so triangles and quads can mix in one polylist; the
    // count attribute is the number of faces.
    out << "<library_geometries><geometry id=\"g\"><mesh>\n"
        << source(QStringLiteral("g-pos"), positions, {QStringLiteral("X"), QStringLiteral("Y"), QStringLiteral("Z")})
        << source(QStringLiteral("g-nrm"), normals, {QStringLiteral("X"), QStringLiteral("Y"), QStringLiteral("Z")})
        << source(QStringLiteral("g-uv"), uvs, {QStringLiteral("S"), QStringLiteral("T")})
        << "<vertices id=\"g-v\"><input semantic=\"POSITION\" source=\"#g-pos\"/></vertices>\n"
        << "<polylist " << (textured ? "material=\"m\" " : "") << "count=\"" << faces.size() << "\">"
        << "<input semantic=\"VERTEX\" source=\"#g-v\" offset=\"0\"/>"
           "<input semantic=\"NORMAL\" source=\"#g-nrm\" offset=\"1\"/>"
           "<input semantic=\"TEXCOORD\" source=\"#g-uv\" offset=\"2\" set=\"0\"/>"
        << "<vcount>" << counts.join(QLatin1Char(' ')) << "</vcount><p>" << indices.join(QLatin1Char(' '))
        << "</p></polylist>\n</mesh></geometry></library_geometries>\n"
           "<library_visual_scenes><visual_scene id=\"s\">";
    if (withCamera)
        out << "<node id=\"Projector\" name=\"Projector\"><instance_camera url=\"#cam\"/></node>";
    out << "<node id=\"meshnode\" name=\"Faces\"><instance_geometry url=\"#g\">";
    // Binds the polylist's symbol m to material mat. Both appear only when textured, so an
    // untextured scene refers to no material.
    if (textured)
        out << "<bind_material><technique_common><instance_material symbol=\"m\" target=\"#mat\">"
               "<bind_vertex_input semantic=\"UV\" input_semantic=\"TEXCOORD\" input_set=\"0\"/>"
               "</instance_material></technique_common></bind_material>";
    out << "</instance_geometry></node></visual_scene></library_visual_scenes>\n"
           "<scene><instance_visual_scene url=\"#s\"/></scene>\n</COLLADA>\n";
    out.flush();
    return file.error() == QFile::NoError;
}

} // namespace orbeltest
