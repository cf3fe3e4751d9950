/*
 * Checks the application object that the test main builds, OrbelApplication: its state right after
 * construction, and how it handles mouse moves still waiting in the event queue. post turns a
 * short script line into a posted event. EventRecorder writes down what each receiver gets, so the
 * order and number of tokens after sendPostedEvents show which queued moves were folded into one.
 * In the data rows, a later move to the same receiver is merged into the waiting one, while
 * presses, releases and bare events of the move type stay apart.
 */
#include "orbelapplication.h"
#include "testsupport.h"

#include <QMouseEvent>
#include <QTextCodec>

namespace {

// Writes down every mouse-move, press and release it receives, one short
// token each: the kind letter and the event's x position ("M2", "P3").
class EventRecorder : public QObject
{
public:
    // One token per handled event, in delivery order, joined by spaces when the tests compare
    // them.
    QStringList tokens;
    // A copy of the newest mouse move, so that every field of a merged move can be read after
    // delivery. The initial value is only there because QMouseEvent has no default constructor.
    QMouseEvent lastMove{QEvent::MouseMove, QPointF(), Qt::NoButton, Qt::NoButton, Qt::NoModifier};

protected:
    bool event(QEvent *e) override
    {
        switch (e->type()) {
        case QEvent::MouseMove:
            // The cast tells a real QMouseEvent from a bare QEvent that only carries the MouseMove
            // type. The bare one is logged as E, since it has no position to read.
            if (auto *mouse = dynamic_cast<QMouseEvent *>(e)) {
                tokens << QStringLiteral("M%1").arg(mouse->localPos().x());
                lastMove = *mouse;
            } else {
                tokens << QStringLiteral("E");
            }
            // Returning true marks the event as handled, so nothing more is done with it after it
            // has been written down.
            return true;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
            tokens << QStringLiteral("%1%2")
                          .arg(e->type() == QEvent::MouseButtonPress ? 'P' : 'R')
                          .arg(static_cast<QMouseEvent *>(e)->localPos().x());
            return true;
        default:
            return QObject::event(e);
        }
    }
};

// "a M 2": a mouse move at x 2 for receiver a; P press, R release, E a bare
// QEvent of the mouse-move type.
void post(const QString &line, EventRecorder &a, EventRecorder &b)
{
    const QStringList parts = line.split(QLatin1Char(' '));
    // Any first word other than a sends the event to b.
    QObject *receiver = parts[0] == QLatin1String("a") ? &a : &b;
    const QChar kind = parts[1].at(0);
    // The third word is the x position and y is always 0, so a token shows only x, as in M2 for "a
    // M 2".
    const QPointF pos(parts[2].toDouble(), 0);
    QEvent *event = nullptr;
    if (kind == QLatin1Char('E'))
        event = new QEvent(QEvent::MouseMove);
    else if (kind == QLatin1Char('M'))
        event = new QMouseEvent(QEvent::MouseMove, pos, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    else
        event = new QMouseEvent(kind == QLatin1Char('P') ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease, pos,
                                Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // postEvent takes ownership of the event, and it is delivered only when the queue is flushed
    // in the test.
    QCoreApplication::postEvent(receiver, event);
}

} // namespace

class TestOrbelApplication : public QObject
{
    Q_OBJECT

private slots:
    void constructionState();
    void queuedMovesMerge_data();
    void queuedMovesMerge();
    void mergedMoveCarriesNewestValues();
};

void TestOrbelApplication::constructionState()
{
    auto *app = qobject_cast<OrbelApplication *>(QCoreApplication::instance());
    QVERIFY(app);
    // Constructing the application sets the locale codec to UTF-8.
    QCOMPARE(QTextCodec::codecForLocale()->name(), QByteArray("UTF-8"));
    QCOMPARE(app->restartRequested(), false);
    app->setRestartRequested(true);
    QCOMPARE(app->restartRequested(), true);
    // Resets the flag, because the same application object serves every later test.
    app->setRestartRequested(false);
}

void TestOrbelApplication::queuedMovesMerge_data()
{
    QTest::addColumn<QStringList>("posts");
    QTest::addColumn<QString>("deliveredToA");
    QTest::addColumn<QString>("deliveredToB");

    // Two moves to a, with nothing between them, arrive as one move carrying the newer x, 2.
    QTest::newRow("two moves") << QStringList{"a M 1", "a M 2"} << "M2" << "";
    QTest::newRow("three moves") << QStringList{"a M 1", "a M 2", "a M 3"} << "M3" << "";
    // Merging goes per receiver: a's moves at 1 and 3 become M3 and b's moves at 2 and 4 become
    // M4, although the two receivers' moves alternate in the queue.
    QTest::newRow("two receivers") << QStringList{"a M 1", "b M 2", "a M 3", "b M 4"} << "M3" << "M4";
    // The waiting move keeps its place in the queue and takes the newer values.
    QTest::newRow("press between moves") << QStringList{"a M 1", "a P 2", "a M 3"} << "M3 P2" << "";
    QTest::newRow("presses stay apart") << QStringList{"a P 1", "a P 2"} << "P1 P2" << "";
    QTest::newRow("move after release") << QStringList{"a R 1", "a M 2"} << "R1 M2" << "";
    // The bare event is not merged. The move after it merges into the first move, which is
    // delivered first, as M2, ahead of E.
    QTest::newRow("bare event of the move type") << QStringList{"a M 1", "a E 0", "a M 2"} << "M2 E" << "";
}

void TestOrbelApplication::queuedMovesMerge()
{
    QFETCH(QStringList, posts);
    QFETCH(QString, deliveredToA);
    QFETCH(QString, deliveredToB);

    EventRecorder a, b;
    for (const QString &line : posts)
        post(line, a, b);
    // With no receiver given, every event posted so far is delivered at once, in queue order.
    QCoreApplication::sendPostedEvents();

    QCOMPARE(a.tokens.join(QLatin1Char(' ')), deliveredToA);
    QCOMPARE(b.tokens.join(QLatin1Char(' ')), deliveredToB);
}

void TestOrbelApplication::mergedMoveCarriesNewestValues()
{
    EventRecorder a;
    // The first move's local, window and screen positions are (1, 2), (3, 4) and (5, 6). None of
    // them may survive the merge.
    QCoreApplication::postEvent(&a, new QMouseEvent(QEvent::MouseMove, QPointF(1, 2), QPointF(3, 4), QPointF(5, 6),
                                                    Qt::NoButton, Qt::NoButton, Qt::NoModifier));
    auto *second = new QMouseEvent(QEvent::MouseMove, QPointF(10, 20), QPointF(30, 40), QPointF(50, 60),
                                   Qt::RightButton, Qt::LeftButton | Qt::RightButton, Qt::ShiftModifier);
    second->setTimestamp(4242);
    QCoreApplication::postEvent(&a, second);
    // A single M10 token means the two moves were merged. Every field checked below, down to the
    // timestamp 4242, must be the second event's.
    QCoreApplication::sendPostedEvents(&a);

    QCOMPARE(a.tokens, QStringList{"M10"});
    const QMouseEvent &m = a.lastMove;
    QCOMPARE(m.localPos(), QPointF(10, 20));
    QCOMPARE(m.windowPos(), QPointF(30, 40));
    QCOMPARE(m.screenPos(), QPointF(50, 60));
    QCOMPARE(m.button(), Qt::RightButton);
    QCOMPARE(m.buttons(), Qt::LeftButton | Qt::RightButton);
    QCOMPARE(m.modifiers(), Qt::ShiftModifier);
    QCOMPARE(m.timestamp(), 4242ul);
}

ORBEL_TEST_MAIN_WITH_APP(OrbelApplication, TestOrbelApplication)
#include "tst_orbelapplication.moc"
