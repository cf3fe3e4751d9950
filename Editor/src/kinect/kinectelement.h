#pragma once

#include <QList>
#include <QPointF>
#include <QString>
#include <QVector>

// One tracked body part of a player: which skeleton joints carry it, how its
// quad is sized, and the quads themselves (normalised, y up). The sensor
// device keeps twelve templates per player and hands out copies; a player
// group fills a copy from its slice's settings and asks the device for the
// output quad.
struct KinectElement
{
    enum Mode { FullTracking = 0, TrackingWithoutScaling = 1, PositionOnly = 2 };

    static constexpr int PerPlayer = 12;

    // The (player + 1)-th fully tracked skeleton of a frame; 0 to 5.
    int player = 0;
    int unused = 0;
    int jointA = 0;
    int jointB = 0;
    // The reference joint of a one-joint part: its distance sets the size.
    int jointC = 0;
    // Set for the trunk only; nothing reads it.
    int jointD = 0;
    float sizeFactor = 1.0f;
    float widthFactor = 1.0f;
    float lengthFactor = 1.0f;
    int mode = FullTracking;
    // Degrees; used for position-only tracking.
    float angle = 0.0f;
    // Along the part's axis, in axis lengths.
    float offset = 0.0f;
    float widthScale = 1.0f;
    QString name;
    QVector<QPointF> outputQuad;
    QVector<QPointF> inputQuad;

    // The twelve body parts of a player, in their fixed order.
    static QList<KinectElement> templates(int player);
};
