#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QVector3D>

namespace orbeltest {

// A small text FBX scene written by the tests, Y up, in centimetres: a
// camera "Projector" at (0, 0, cameraDistance) looking down -Z with the
// properties given (the format's defaults for the rest), and flat faces
// with texture coordinates ((x + 2) / 4, (y + 2) / 4).
struct FbxTextScene
{
    // Corners counter-clockwise seen from +Z (the faces face the camera).
    QList<QList<QVector3D>> faces;
    bool withCamera = true;
    double cameraDistance = 10;
    QList<QPair<QString, double>> cameraProperties;
    // The global settings' camera name ("DefaultCamera"); not written when
    // empty.
    QString defaultCamera;

    bool write(const QString &path) const;
};

} // namespace orbeltest
