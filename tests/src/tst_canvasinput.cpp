#include "testsupport.h"
#include "toolsfixture.h"
#include "widgetevents.h"

#include "canvas.h"
#include "orbelresources.h"
#include "utils/bernsteintable.h"
#include "history.h"
#include "primitives/mapprimitive.h"
#include "project.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QSignalSpy>
#include <QUrl>

#include <cmath>

using namespace orbeltest;

namespace {

// Slice a (current) from (0.1, 0.1) to (0.4, 0.4), labels off; the focus is
// on a's first corner, (0.1, 0.4).
struct OneSlice : ToolsFixture
{
    OneSlice()
    {
        project.showLabels = false;
        a = addSlice(QStringLiteral("a"), square(0.1, 0.1, 0.3), true);
        rebuildItems();
    }

    double pixel() const { return 1.0 / std::max(canvas->scaleX, -canvas->scaleY); }

    void key(QEvent::Type type, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool autoRepeat = false)
    {
        QKeyEvent event(type, key, modifiers, QString(), autoRepeat);
        QApplication::sendEvent(canvas, &event);
    }

    MapPrimitive *a = nullptr;
};

} // namespace

class TestCanvasInput : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void heldArrowAccelerates();
    void focusLossEndsTheNudge();
    void arrowSteps_data();
    void arrowSteps();
    void keyTable();
    void axisLocksDuringADrag_data();
    void axisLocksDuringADrag();
    void toolsGetEventsFirst();
    void historyHeldDuringAGesture();
    void doubleClickPicksFirstInDrawOrder();
    void dragEnterFilter_data();
    void dragEnterFilter();
};

// Held, an arrow repeats its press: each repetition moves the point by the
// whole nudge so far, one step, then two, then three. The change is
// announced once, at the last real release.
void TestCanvasInput::initTestCase()
{
    initOrbelResources();
    initBernsteinTable();
    qRegisterMetaType<QVector<MapPrimitive *>>();
}

void TestCanvasInput::heldArrowAccelerates()
{
    OneSlice fx;
    QSignalSpy changed(fx.canvas, &Canvas::areasChanged);
    const QPointF start(0.1, 0.4);
    fx.key(QEvent::KeyPress, Qt::Key_Right);
    QVERIFY(closeTo(fx.a->outputPolygon().at(0), start + QPointF(fx.pixel(), 0)));
    QCOMPARE(fx.canvas->selectedPoints().size(), 1);
    double total = 1;
    for (int repeat = 2; repeat <= 4; ++repeat) {
        fx.key(QEvent::KeyRelease, Qt::Key_Right, Qt::NoModifier, true);
        fx.key(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, true);
        total += repeat;
        QVERIFY2(closeTo(fx.a->outputPolygon().at(0), start + QPointF(total * fx.pixel(), 0)),
                 QByteArray::number(repeat));
    }
    QCOMPARE(changed.size(), 0);
    fx.key(QEvent::KeyRelease, Qt::Key_Right);
    QCOMPARE(changed.size(), 1);
    // A new press starts a new nudge of one step.
    fx.key(QEvent::KeyPress, Qt::Key_Up);
    fx.key(QEvent::KeyRelease, Qt::Key_Up);
    QVERIFY(closeTo(fx.a->outputPolygon().at(0), start + QPointF(total * fx.pixel(), fx.pixel())));
    QCOMPARE(changed.size(), 2);
}

// The release of a key held while the focus went elsewhere never comes: the
// nudge ends with the focus, and the next arrow starts a new one.
void TestCanvasInput::focusLossEndsTheNudge()
{
    OneSlice fx;
    QSignalSpy changed(fx.canvas, &Canvas::areasChanged);
    fx.key(QEvent::KeyPress, Qt::Key_Right);
    fx.key(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, true);
    QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(fx.canvas, &out);
    QCOMPARE(changed.size(), 1);
    const QPointF before = fx.a->outputPolygon().at(0);
    fx.key(QEvent::KeyPress, Qt::Key_Right);
    QVERIFY(closeTo(fx.a->outputPolygon().at(0), before + QPointF(fx.pixel(), 0)));
}

void TestCanvasInput::arrowSteps_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QPointF>("pixels");     // the point's move, in steps of a pixel
    QTest::addColumn<QPointF>("viewOffset"); // change of offsetX, offsetY
    QTest::newRow("Left") << int(Qt::Key_Left) << 0 << QPointF(-1, 0) << QPointF();
    QTest::newRow("Down") << int(Qt::Key_Down) << 0 << QPointF(0, -1) << QPointF();
    QTest::newRow("Shift+Right: 8 pixels") << int(Qt::Key_Right) << int(Qt::ShiftModifier) << QPointF(8, 0)
                                           << QPointF();
    QTest::newRow("Ctrl+Right pans, moves nothing") << int(Qt::Key_Right) << int(Qt::ControlModifier) << QPointF()
                                                    << QPointF(-4, 0);
    QTest::newRow("Ctrl+Up pans") << int(Qt::Key_Up) << int(Qt::ControlModifier) << QPointF() << QPointF(0, 4);
}

void TestCanvasInput::arrowSteps()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QPointF, pixels);
    QFETCH(QPointF, viewOffset);
    OneSlice fx;
    QSignalSpy changed(fx.canvas, &Canvas::areasChanged);
    const QPointF offset(fx.canvas->offsetX, fx.canvas->offsetY);
    fx.key(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers));
    fx.key(QEvent::KeyRelease, key, Qt::KeyboardModifiers(modifiers));
    QVERIFY(closeTo(fx.a->outputPolygon().at(0), QPointF(0.1, 0.4) + pixels * fx.pixel()));
    QCOMPARE(QPointF(fx.canvas->offsetX, fx.canvas->offsetY) - offset, viewOffset);
    // A pan announces no change of the slice.
    QCOMPARE(changed.size(), pixels.isNull() ? 0 : 1);
}

void TestCanvasInput::keyTable()
{
    OneSlice fx;
    Canvas *canvas = fx.canvas;
    CanvasSelection &selection = canvas->editSelection;
    // Full stop and comma step the focus through the own points, wrapping.
    fx.key(QEvent::KeyPress, Qt::Key_Comma);
    QCOMPARE(selection.focusedPoint, 3);
    fx.key(QEvent::KeyPress, Qt::Key_Period);
    fx.key(QEvent::KeyPress, Qt::Key_Period);
    QCOMPARE(selection.focusedPoint, 1);
    // Space toggles the focus point, unless the selection is locked.
    fx.key(QEvent::KeyPress, Qt::Key_Space);
    QCOMPARE(selection.selected, QVector<PointRef>({PointRef{0, 1}}));
    canvas->selectionLocked = true;
    fx.key(QEvent::KeyPress, Qt::Key_Space);
    QCOMPARE(selection.selected.size(), 1);
    // Escape empties it whatever the lock.
    fx.key(QEvent::KeyPress, Qt::Key_Escape);
    QVERIFY(selection.selected.isEmpty());
    // Keys outside the table go on to the parents.
    QKeyEvent other(QEvent::KeyPress, Qt::Key_K, Qt::NoModifier);
    QApplication::sendEvent(canvas, &other);
    QVERIFY(!other.isAccepted());
}

void TestCanvasInput::axisLocksDuringADrag_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QPoint>("kept"); // 1 where the axis keeps its value
    QTest::newRow("X: horizontal only") << int(Qt::Key_X) << QPoint(0, 1);
    QTest::newRow("Y: vertical only") << int(Qt::Key_Y) << QPoint(1, 0);
}

void TestCanvasInput::axisLocksDuringADrag()
{
    QFETCH(int, key);
    QFETCH(QPoint, kept);
    OneSlice fx;
    const QPointF corner(0.4, 0.1);
    const QPoint start = fx.at(corner);
    fx.key(QEvent::KeyPress, key);
    gesture(fx.canvas, {start, start + QPoint(30, -25)}, Qt::AltModifier);
    fx.key(QEvent::KeyRelease, key);
    const QPointF moved = fx.a->outputPolygon().at(2);
    QCOMPARE(std::abs(moved.x() - corner.x()) < 1e-6, kept.x() == 1);
    QCOMPARE(std::abs(moved.y() - corner.y()) < 1e-6, kept.y() == 1);
    QVERIFY(!fx.canvas->lockX && !fx.canvas->lockY);
}

// A receiver of the top-layer signals that takes the event keeps the canvas
// out of it; with Ctrl held, mouse events go to the canvas alone, wheel and
// keys are offered still.
void TestCanvasInput::toolsGetEventsFirst()
{
    OneSlice fx;
    Canvas *canvas = fx.canvas;
    QStringList offered;
    bool take = true;
    const auto taker = [&](const char *what) {
        return [&, what](auto, auto, bool *handled) {
            offered << QLatin1String(what);
            *handled = take;
        };
    };
    connect(canvas, &Canvas::mousePressEventTopLayer, this, taker("press"));
    connect(canvas, &Canvas::mouseReleaseEventTopLayer, this, taker("release"));
    connect(canvas, &Canvas::mouseWheelEventTopLayer, this, taker("wheel"));
    connect(canvas, &Canvas::keyPressEventTopLayer, this, [&](QKeyEvent *, bool *handled) {
        offered << QStringLiteral("key");
        *handled = take;
    });

    const QPoint corner = fx.at(QPointF(0.4, 0.4));
    const int focusBefore = canvas->editSelection.focusedPoint;
    press(canvas, corner);
    QVERIFY(canvas->editSelection.hovered.isEmpty());
    QCOMPARE(canvas->editSelection.focusedPoint, focusBefore);
    QVERIFY(!fx.project.history->isHeld());
    release(canvas, corner);
    QVERIFY(canvas->editSelection.selected.isEmpty());
    const double scale = canvas->scaleX;
    wheel(canvas, 120, Qt::ControlModifier);
    QCOMPARE(canvas->scaleX, scale);
    fx.key(QEvent::KeyPress, Qt::Key_Right, Qt::ControlModifier);
    QCOMPARE(offered, QStringList({"press", "release", "wheel", "key"}));

    // Ctrl: the press and release are the canvas's; the click selects.
    offered.clear();
    sendMouse(canvas, QEvent::MouseButtonPress, corner, Qt::LeftButton, Qt::LeftButton, Qt::ControlModifier);
    sendMouse(canvas, QEvent::MouseButtonRelease, corner, Qt::LeftButton, Qt::NoButton, Qt::ControlModifier);
    QVERIFY(offered.isEmpty());
    QCOMPARE(canvas->selectedPoints().size(), 1);
    QCOMPARE(canvas->editSelection.focusedPoint, 1);
}

// One undo point per gesture: new states are dropped from the press to the
// release of a drag.
void TestCanvasInput::historyHeldDuringAGesture()
{
    OneSlice fx;
    HistoryStack *history = fx.project.history;
    const QPoint start = fx.at(QPointF(0.4, 0.4));
    press(fx.canvas, start);
    QVERIFY(history->isHeld());
    dragTo(fx.canvas, start + QPoint(20, 0));
    QVERIFY(history->isHeld());
    release(fx.canvas, start + QPoint(20, 0));
    QVERIFY(!history->isHeld());
    // A right-button press holds as well; any plain move ends the hold.
    press(fx.canvas, start, Qt::RightButton);
    QVERIFY(history->isHeld());
    sendMouse(fx.canvas, QEvent::MouseMove, start + QPoint(1, 0), Qt::NoButton, Qt::RightButton);
    QVERIFY(!history->isHeld());
}

void TestCanvasInput::doubleClickPicksFirstInDrawOrder()
{
    OneSlice fx;
    MapPrimitive *b = fx.addSlice(QStringLiteral("b"), square(0.2, 0.2, 0.3));
    fx.rebuildItems();
    QSignalSpy picked(fx.canvas, &Canvas::areaSelect);
    doubleClick(fx.canvas, fx.at(QPointF(0.3, 0.3)));
    doubleClick(fx.canvas, fx.at(QPointF(0.45, 0.45)));
    doubleClick(fx.canvas, fx.at(QPointF(0.8, 0.8)));
    QCOMPARE(picked.size(), 2);
    QCOMPARE(picked.at(0).at(0).toInt(), fx.a->id());
    QCOMPARE(picked.at(1).at(0).toInt(), b->id());
}

void TestCanvasInput::dragEnterFilter_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("movie in capitals") << "/tmp/clip.MP4" << true;
    QTest::newRow("image") << "/tmp/picture.tiff" << true;
    QTest::newRow("project") << "/tmp/show.orb" << true;
    QTest::newRow("no suffix") << "/tmp/picture" << true;
    QTest::newRow("text") << "/tmp/notes.txt" << false;
}

void TestCanvasInput::dragEnterFilter()
{
    QFETCH(QString, file);
    QFETCH(bool, accepted);
    OneSlice fx;
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(file)});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    enter.ignore();
    QApplication::sendEvent(fx.canvas, &enter);
    QCOMPARE(enter.isAccepted(), accepted);
}

ORBEL_TEST_MAIN(TestCanvasInput)
#include "tst_canvasinput.moc"
