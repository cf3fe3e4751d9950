#pragma once

#include <QList>
#include <QString>
#include <QVector3D>

namespace orbeltest {

// A small COLLADA scene written by the tests: one camera at the origin
// looking down -Z (unless cameraOptics says otherwise, perspective, 90
// degrees across, square), and flat faces whose normals face the camera or
// turn away from it. Faces with texture coordinates use one material whose
// diffuse texture is textureFile.
struct ColladaScene
{
    struct Face
    {
        QList<QVector3D> corners; // 3 or 4, counter-clockwise seen from the front
        bool facesCamera = true;
    };

    // A square face at depth z (negative: in front of the camera), centre
    // (x, y), side length side.
    static Face square(float x, float y, float z, float side, bool facesCamera = true);

    QList<Face> faces;
    bool withCamera = true;
    // What the camera's <technique_common> holds, when not the default.
    QString cameraOptics;
    QString textureFile; // relative to the scene file; empty: no texture

    bool write(const QString &path) const;
};

} // namespace orbeltest
