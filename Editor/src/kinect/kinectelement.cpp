#include "kinect/kinectelement.h"

namespace {

struct Template
{
    const char *name;
    int a, b, c, d;
    float width, length;
    double left, right, top, bottom;
};

// Joints: 0 hip centre, 1 spine, 2 shoulder centre, 3 head, 4-7 left
// shoulder, elbow, wrist, hand, 8-11 the same on the right, 12-15 left hip,
// knee, ankle, foot, 16-19 the same on the right. The input quads draw a
// standing figure seen from the front in the unit square.
const Template templateTable[KinectElement::PerPlayer] = {
    {"Head", 3, 3, 2, 0, 2.0f, 2.5f, 0.476481, 0.526132, 0.842044, 0.783972},
    {"Left shoulder", 4, 5, 0, 0, 0.5f, 2.5f, 0.435976, 0.452196, 0.761394, 0.690434},
    {"Left forearm", 5, 6, 0, 0, 0.5f, 2.5f, 0.438839, 0.448789, 0.690434, 0.619869},
    {"Right shoulder", 8, 9, 0, 0, 0.5f, 2.5f, 0.550141, 0.567398, 0.761905, 0.687151},
    {"Right forearm", 9, 10, 0, 0, 0.5f, 2.5f, 0.553342, 0.56415, 0.687151, 0.620648},
    {"Left hip", 12, 13, 0, 0, 0.5f, 2.5f, 0.466264, 0.49707, 0.562194, 0.430894},
    {"Left foot", 13, 14, 0, 0, 0.5f, 2.5f, 0.470865, 0.492314, 0.430894, 0.312228},
    {"Right hip", 16, 17, 0, 0, 0.5f, 2.5f, 0.503071, 0.534979, 0.562216, 0.43095},
    {"Right foot", 17, 18, 0, 0, 0.5f, 2.5f, 0.507504, 0.529561, 0.430949, 0.312465},
    {"Trunk", 2, 0, 4, 8, 1.5f, 2.5f, 0.45993, 0.543554, 0.761905, 0.562137},
    {"Left hand", 7, 7, 6, 0, 2.0f, 2.0f, 0.4213, 0.455191, 0.614121, 0.570768},
    {"Right hand", 11, 11, 10, 0, 2.0f, 2.0f, 0.544999, 0.578012, 0.616359, 0.574061},
};

} // namespace

QList<KinectElement> KinectElement::templates(int player)
{
    QList<KinectElement> list;
    for (int i = 0; i < PerPlayer; ++i) {
        const Template &t = templateTable[i];
        KinectElement e;
        e.player = player;
        e.jointA = t.a;
        e.jointB = t.b;
        e.jointC = t.c;
        e.jointD = t.d;
        e.widthFactor = t.width;
        e.lengthFactor = t.length;
        e.name = QString::fromLatin1(t.name);
        e.outputQuad = QVector<QPointF>(4, QPointF(0, 0));
        e.inputQuad = {QPointF(t.left, t.top), QPointF(t.right, t.top), QPointF(t.right, t.bottom),
                       QPointF(t.left, t.bottom)};
        list.append(e);
    }
    return list;
}
