// The body-part templates and the rule that turns a skeleton's joints (in
// depth-image pixels) into a body part's quad.
#include "testsupport.h"

#include "kinect/kinectelement.h"
#include "kinect/kinectskeleton.h"

#include <cmath>

using kinectruntime::SkeletonFrame;

namespace {

// A frame whose slot holds a tracked skeleton with every joint at (x, y).
SkeletonFrame frameWith(int slot, double x, double y)
{
    // The other slots keep their defaults, which trackedSlotOrder shows count as untracked.
    SkeletonFrame frame;
    auto &skeleton = frame.skeletons[slot];
    skeleton.trackingState = kinectruntime::Tracked;
    for (int j = 0; j < kinectruntime::JointCount; ++j) {
        skeleton.joints[j].x = float(x);
        skeleton.joints[j].y = float(y);
        // State 2 counts as seen. jointNotSeenIsNotTracked shows that 1 still counts and 0 does
        // not.
        skeleton.jointStates[j] = 2;
    }
    return frame;
}

void setJoint(SkeletonFrame &frame, int slot, int joint, double x, double y)
{
    frame.skeletons[slot].joints[joint].x = float(x);
    frame.skeletons[slot].joints[joint].y = float(y);
}

// The quad back in depth-image pixels (unmirrored).
QPolygonF pixels(const KinectElement &e)
{
    // Inverse of the unmirrored mapping: x times 640 and (1 - y) times 480, so the map point (0.5,
    // 0.75) becomes pixel (320, 120).
    QPolygonF quad;
    for (const QPointF &p : e.outputQuad)
        quad << QPointF(p.x() * 640, (1 - p.y()) * 480);
    return quad;
}

double length(const QPointF &a, const QPointF &b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

bool near(const QPointF &a, const QPointF &b)
{
    return length(a, b) < 1e-3;
}

QByteArray describe(const QPolygonF &quad)
{
    QString text;
    for (const QPointF &p : quad)
        text += QStringLiteral("(%1, %2) ").arg(p.x()).arg(p.y());
    return text.toLatin1();
}

// Left forearm: joint A 5 (elbow) at (100, 100), joint B 6 (wrist) at (100, 200).
KinectElement forearm(SkeletonFrame &frame)
{
    // Player 0 reads the first tracked slot, which in every caller is slot 0.
    KinectElement e = KinectElement::templates(0).at(2);
    setJoint(frame, 0, 5, 100, 100);
    setJoint(frame, 0, 6, 100, 200);
    return e;
}

} // namespace

class TestKinectSkeleton : public QObject
{
    Q_OBJECT

private slots:
    void templates();
    void untrackedPlayerLeavesTheQuad();
    void jointNotSeenIsNotTracked();
    void fullTrackingLimb();
    void limbOnOnePixel();
    void headCentredOnItsJoint();
    void withoutScalingIgnoresBoneLength();
    void positionOnlyTurnsWithAngle_data();
    void positionOnlyTurnsWithAngle();
    void offsetMovesAlongTheAxis();
    void mirroring();
    void trackedSlotOrder();
};

void TestKinectSkeleton::templates()
{
    const QList<KinectElement> elements = KinectElement::templates(3);
    QCOMPARE(elements.size(), 12);
    QStringList names;
    for (const KinectElement &e : elements) {
        names << e.name;
        // The templates take the requested player; 3 is stored as given.
        QCOMPARE(e.player, 3);
        QCOMPARE(e.inputQuad.size(), 4);
        QCOMPARE(e.outputQuad.size(), 4);
        QVERIFY(e.sizeFactor == 1.0f && e.widthScale == 1.0f && e.mode == 0 && e.offset == 0.0f);
        // Axis-aligned, left top first, y up.
        QVERIFY(e.inputQuad[0].x() < e.inputQuad[1].x() && e.inputQuad[0].y() > e.inputQuad[3].y());
    }
    QCOMPARE(names, (QStringList{"Head", "Left shoulder", "Left forearm", "Right shoulder", "Right forearm",
                                 "Left hip", "Left foot", "Right hip", "Right foot", "Trunk", "Left hand",
                                 "Right hand"}));
    const KinectElement &trunk = elements.at(9);
    // The trunk is the template built from four joints rather than two.
    QVERIFY(trunk.jointA == 2 && trunk.jointB == 0 && trunk.jointC == 4 && trunk.jointD == 8);
    QVERIFY(trunk.widthFactor == 1.5f && trunk.lengthFactor == 2.5f);
}

// Player 1 asks for the second tracked skeleton; there is one.
void TestKinectSkeleton::untrackedPlayerLeavesTheQuad()
{
    // Only slot 3 is tracked, and player 1 needs a second tracked slot.
    SkeletonFrame frame = frameWith(3, 100, 100);
    KinectElement e = KinectElement::templates(1).at(2);
    // Arbitrary corners, so any write by geometry() would show.
    e.outputQuad = {QPointF(0.1, 0.2), QPointF(0.3, 0.4), QPointF(0.5, 0.6), QPointF(0.7, 0.8)};
    const QVector<QPointF> before = e.outputQuad;
    QVERIFY(!KinectSkeleton::isElementTracked(frame, e));
    KinectSkeleton::geometry(frame, e, true);
    QCOMPARE(e.outputQuad, before);
}

void TestKinectSkeleton::jointNotSeenIsNotTracked()
{
    SkeletonFrame frame = frameWith(0, 100, 100);
    KinectElement e = forearm(frame);
    QVERIFY(KinectSkeleton::isElementTracked(frame, e));
    frame.skeletons[0].jointStates[6] = 1; // inferred still counts
    QVERIFY(KinectSkeleton::isElementTracked(frame, e));
    frame.skeletons[0].jointStates[6] = 0;
    QVERIFY(!KinectSkeleton::isElementTracked(frame, e));
}

// A bone of 100 pixels: the quad is centred on its middle, length factor x
// |AB| / 2 = 125 long and width factor x |AB| / 2 = 25 wide.
void TestKinectSkeleton::fullTrackingLimb()
{
    SkeletonFrame frame = frameWith(0, 0, 0);
    KinectElement e = forearm(frame);
    // Elbow (100, 100) and wrist (100, 200) give |AB| = 100. The length is 2.5 × 50 = 125, so the
    // forearm's width factor works out to 0.5 for a width of 25.
    KinectSkeleton::geometry(frame, e, false);
    const QPolygonF q = pixels(e);
    QVERIFY2(near((q[0] + q[2]) / 2, QPointF(100, 150)), describe(q));
    QVERIFY2(qAbs(length(q[0], q[3]) - 125) < 1e-3, describe(q));
    QVERIFY2(qAbs(length(q[0], q[1]) - 25) < 1e-3, describe(q));
    // Corner 0 and 1 lie at the elbow's end, 0 on the side the axis turns to.
    QVERIFY2(near(q[0], QPointF(100 - 12.5, 150 - 62.5)) && near(q[1], QPointF(100 + 12.5, 150 - 62.5)),
             describe(q));

    // Size factor 2 doubles the length to 250. The width of 25 grows by both the size factor and
    // widthScale, 25 × 2 × 2 = 100.
    e.sizeFactor = 2.0f;
    e.widthScale = 2.0f;
    KinectSkeleton::geometry(frame, e, false);
    const QPolygonF big = pixels(e);
    QVERIFY2(qAbs(length(big[0], big[3]) - 250) < 1e-3 && qAbs(length(big[0], big[1]) - 100) < 1e-3,
             describe(big));
}

void TestKinectSkeleton::limbOnOnePixel()
{
    SkeletonFrame frame = frameWith(0, 0, 0);
    KinectElement e = forearm(frame);
    // With the wrist on the elbow |AB| = 0, so every corner collapses onto (100, 100).
    setJoint(frame, 0, 6, 100, 100);
    KinectSkeleton::geometry(frame, e, false);
    for (const QPointF &p : pixels(e))
        QVERIFY2(near(p, QPointF(100, 100)), describe(pixels(e)));
}

// The head sits on joint 3 and is sized by the distance to joint 2.
void TestKinectSkeleton::headCentredOnItsJoint()
{
    SkeletonFrame frame = frameWith(0, 0, 0);
    KinectElement head = KinectElement::templates(0).at(0);
    setJoint(frame, 0, 3, 200, 100);
    setJoint(frame, 0, 2, 200, 160);
    // Joints 3 and 2 are 60 pixels apart, giving a 60 by 60 square centred on joint 3 at (200,
    // 100).
    KinectSkeleton::geometry(frame, head, false);
    const QPolygonF q = pixels(head);
    QVERIFY2(near((q[0] + q[2]) / 2, QPointF(200, 100)), describe(q));
    QVERIFY2(qAbs(length(q[0], q[3]) - 60) < 1e-3, describe(q));
    QVERIFY2(qAbs(length(q[0], q[1]) - 60) < 1e-3, describe(q));
}

void TestKinectSkeleton::withoutScalingIgnoresBoneLength()
{
    SkeletonFrame frame = frameWith(0, 0, 0);
    KinectElement e = forearm(frame);
    e.mode = KinectElement::TrackingWithoutScaling;
    // Bone lengths of 50 and 300 pixels must give the same 100-pixel quad.
    for (double wrist : {150.0, 400.0}) {
        setJoint(frame, 0, 6, 100, wrist);
        KinectSkeleton::geometry(frame, e, false);
        const QPolygonF q = pixels(e);
        // 2 x (length factor x 20 x size factor) = 100 long.
        QVERIFY2(qAbs(length(q[0], q[3]) - 100) < 1e-3, describe(q));
    }
}

void TestKinectSkeleton::positionOnlyTurnsWithAngle_data()
{
    QTest::addColumn<float>("angle");
    QTest::addColumn<QPointF>("axis");
    QTest::newRow("0: vertical") << 0.0f << QPointF(0, 1);
    QTest::newRow("90: horizontal") << 90.0f << QPointF(1, 0);
}

void TestKinectSkeleton::positionOnlyTurnsWithAngle()
{
    QFETCH(float, angle);
    QFETCH(QPointF, axis);
    SkeletonFrame frame = frameWith(0, 0, 0);
    KinectElement e = forearm(frame);
    e.mode = KinectElement::PositionOnly;
    // PositionOnly keeps the centre on the bone's middle, but the quad's length and direction come
    // from the template and the angle, not from the bone.
    e.angle = angle;
    KinectSkeleton::geometry(frame, e, false);
    const QPolygonF q = pixels(e);
    QVERIFY2(near((q[0] + q[2]) / 2, QPointF(100, 150)), describe(q));
    // Axis 2 x 20 x 2.5 = 100 long; the side of the quad along it.
    const QPointF along = q[3] - q[0];
    QVERIFY2(qAbs(length(q[0], q[3]) - 100) < 1e-3, describe(q));
    // Side 0 to 3 is 100 long, so its dot product with the unit axis reaches 100 in magnitude only
    // when the side is parallel to the axis.
    QVERIFY2(qAbs(qAbs(along.x() * axis.x() + along.y() * axis.y()) - 100) < 1e-3, describe(q));
}

// One axis length toward joint B.
void TestKinectSkeleton::offsetMovesAlongTheAxis()
{
    SkeletonFrame frame = frameWith(0, 0, 0);
    KinectElement e = forearm(frame);
    // Offset 1 moves the centre one axis length, 125, toward joint B at y 200: from y 150 to 275.
    e.offset = 1.0f;
    KinectSkeleton::geometry(frame, e, false);
    const QPolygonF q = pixels(e);
    QVERIFY2(near((q[0] + q[2]) / 2, QPointF(100, 150 + 125)), describe(q));
}

// Mirrored, a corner at column 0 maps to x = 1; at row 0 to y = 1.
void TestKinectSkeleton::mirroring()
{
    SkeletonFrame frame = frameWith(0, 0, 0);
    KinectElement e = forearm(frame);
    // Both joints at pixel (0, 0): y always flips to 1, and x becomes 1 only when mirrored.
    setJoint(frame, 0, 5, 0, 0);
    setJoint(frame, 0, 6, 0, 0);
    KinectSkeleton::geometry(frame, e, true);
    for (const QPointF &p : e.outputQuad)
        QVERIFY(p == QPointF(1.0, 1.0));
    KinectSkeleton::geometry(frame, e, false);
    for (const QPointF &p : e.outputQuad)
        QVERIFY(p == QPointF(0.0, 1.0));
}

void TestKinectSkeleton::trackedSlotOrder()
{
    SkeletonFrame frame;
    frame.skeletons[4].trackingState = kinectruntime::Tracked;
    frame.skeletons[1].trackingState = kinectruntime::Tracked;
    // PositionOnly is not Tracked, so slot 0 is skipped.
    frame.skeletons[0].trackingState = kinectruntime::PositionOnly;
    // The n-th Tracked slot in ascending order: slot 1 is first, slot 4 second, and with no third
    // the answer is -1.
    QCOMPARE(KinectSkeleton::trackedSlot(frame, 0), 1);
    QCOMPARE(KinectSkeleton::trackedSlot(frame, 1), 4);
    QCOMPARE(KinectSkeleton::trackedSlot(frame, 2), -1);
}

ORBEL_TEST_MAIN(TestKinectSkeleton)
#include "tst_kinectskeleton.moc"
