// The texture-sharing output of a real editor: chosen in the Destination
// menu it publishes the master frame under "Orbel:" and the project caption,
// a second program receives the same pixels the right way up, a new target
// size reaches the receiver, and stopping the output withdraws the sender.
#include "canvas.h"
#include "destinations/spoutdestination.h"
#include "editorwindow.h"
#include "outputcapture.h"
#include "project.h"
#include "senderprocess.h"
#include "testsupport.h"
#include "textureshare/textureshareregistry.h"
#include "ui_mainwindow.h"
#include "utils/imageconversion.h"
#include "widgetevents.h"

#include <QColor>
#include <QTextCodec>

using namespace orbeltest;

namespace {

constexpr int Timeout = 60000;

QByteArray hex(QRgb rgb)
{
    return QColor(rgb).name().mid(1).toLatin1();
}

// What the receiving program should answer for a frame of the quadrants
// picture at this size.
QByteArray quadrantsFrame(QSize size)
{
    const QImage quadrants = quadrantsPicture(QSize(64, 48));
    return "frame " + QByteArray::number(size.width()) + ' ' + QByteArray::number(size.height()) + ' '
        + hex(quadrants.pixel(0, 0)) + ' ' + hex(quadrants.pixel(63, 47));
}

} // namespace

class TestMainWindowSpout : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void publishesTheMasterFrame();
    void sharedFrameLeavesTheOverlayOut();
    void senderNameFitsTheList_data();
    void senderNameFitsTheList();
};

void TestMainWindowSpout::init()
{
    resetEditorState();
    useOwnSenderList();
}

void TestMainWindowSpout::publishesTheMasterFrame()
{
    TempFolder folder;
    EditorWindow editor;
    QVERIFY(editor.waitStarted());
    QTRY_VERIFY_WITH_TIMEOUT(editor.context.glReady, Timeout);
    QVERIFY(showQuadrants(&editor.context, folder.file(QStringLiteral("quadrants.png"))));
    Ui::MainWindow *ui = editor.ui();
    QVERIFY(ui->actionSpoutDst->isVisible());

    ui->actionSpoutDst->trigger();
    auto *spout = qobject_cast<SpoutDestination *>(editor.window->spoutOutput());
    QVERIFY(spout);
    QCOMPARE(editor.context.currentOutput, spout);
    QVERIFY(ui->actionSpoutDst->isChecked());
    QCOMPARE(editor.project()->properties.value(QStringLiteral("CURDST")), QByteArray("6"));
    const QString name = QStringLiteral("Orbel:") + editor.project()->getCaption();
    QCOMPARE(spout->senderName(), name);

    SenderProcess receiver;
    QVERIFY(receiver.start(TextureShareRegistry::namespaceName(), QStringLiteral("probe"), QSize(8, 8)));
    const QString peek = QStringLiteral("peek ") + name;
    QTRY_COMPARE_WITH_TIMEOUT(receiver.ask(peek), quadrantsFrame(editor.project()->targetSize), Timeout);

    // The sender keeps its name; the frames follow the new size.
    editor.project()->setTargetSize(QSize(320, 200));
    editor.context.updateCanvas();
    QTRY_COMPARE_WITH_TIMEOUT(receiver.ask(peek), quadrantsFrame(QSize(320, 200)), Timeout);

    ui->actionOutputNone->trigger();
    QVERIFY(!spout->isActive());
    QVERIFY(!ui->actionSpoutDst->isChecked());
    QCOMPARE(receiver.ask(peek), QByteArray("none"));
}

// The operator's aids of the output overlay (the mouse cross, the corners
// and the mesh grid) stay in the editor: the shared frame is the picture
// alone.
void TestMainWindowSpout::sharedFrameLeavesTheOverlayOut()
{
    TempFolder folder;
    EditorWindow editor;
    QVERIFY(editor.waitStarted());
    QTRY_VERIFY_WITH_TIMEOUT(editor.context.glReady, Timeout);
    QVERIFY(showQuadrants(&editor.context, folder.file(QStringLiteral("quadrants.png"))));
    Ui::MainWindow *ui = editor.ui();
    for (QAction *aid : {ui->actionShow_mouse_cursor, ui->actionShow_vertices, ui->actionShow_grid}) {
        if (!aid->isChecked())
            aid->trigger();
    }
    QVERIFY(editor.project()->showMouse && editor.project()->showVertices && editor.project()->showGrid);
    Canvas *canvas = editor.canvas();
    sendMouse(canvas, QEvent::MouseMove, canvas->toWidget(QPointF(0.25, 0.75)).toPoint(), Qt::NoButton,
              Qt::NoButton);
    QVERIFY(qAbs(canvas->mousePos.x() - 0.25) < 0.01 && qAbs(canvas->mousePos.y() - 0.75) < 0.01);

    ui->actionSpoutDst->trigger();
    SenderProcess receiver;
    QVERIFY(receiver.start(TextureShareRegistry::namespaceName(), QStringLiteral("probe"), QSize(8, 8)));
    const QString name = QStringLiteral("Orbel:") + editor.project()->getCaption();
    const QString file = folder.file(QStringLiteral("shared.png"));
    const auto sharedFrame = [&] {
        editor.context.updateCanvas();
        return receiver.ask(QStringLiteral("save %1 %2").arg(name, file)) == "saved"
                   ? ImageConversion::converted(QImage(file), QImage::Format_RGB32)
                   : QImage();
    };
    const QSize size = editor.project()->targetSize;
    const QImage quadrants = quadrantsPicture(QSize(2, 2));
    // The picture has arrived once its first quadrant shows, at a point
    // that no overlay line (mouse cross, mesh grid) would cross.
    const QPoint probe(size.width() * 5 / 32, size.height() * 5 / 32);
    QImage shared;
    QTRY_VERIFY_WITH_TIMEOUT((shared = sharedFrame()).size() == size
                                 && shared.pixelColor(probe) == quadrants.pixelColor(0, 0),
                             Timeout);

    // Every pixel away from the quadrants' borders (where the stretched
    // 64 x 48 picture blends them) has its quadrant's colour: no line and
    // no corner mark lies on the picture.
    const int w = size.width() / 2;
    const int h = size.height() / 2;
    const int blend = size.width() / 64 + 4;
    int wrong = 0;
    QString first;
    for (int y = 0; y < size.height(); ++y) {
        if (qAbs(y - h) <= blend)
            continue;
        for (int x = 0; x < size.width(); ++x) {
            if (qAbs(x - w) <= blend)
                continue;
            const QColor shown = shared.pixelColor(x, y);
            const QColor wanted = quadrants.pixelColor(x < w ? 0 : 1, y < h ? 0 : 1);
            if (qAbs(shown.red() - wanted.red()) > 8 || qAbs(shown.green() - wanted.green()) > 8
                || qAbs(shown.blue() - wanted.blue()) > 8) {
                if (wrong++ == 0)
                    first = QStringLiteral("at (%1, %2): %3, not %4").arg(x).arg(y).arg(shown.name(), wanted.name());
            }
        }
    }
    QVERIFY2(wrong == 0, qPrintable(QStringLiteral("%1 pixels differ, first %2").arg(wrong).arg(first)));
}

void TestMainWindowSpout::senderNameFitsTheList_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("expected");
    QTest::newRow("short") << QStringLiteral("instance_3") << QStringLiteral("Orbel:instance_3");
    QTest::newRow("long ascii") << QString(300, QLatin1Char('a')) << QStringLiteral("Orbel:") + QString(249, QLatin1Char('a'));
    // Two-byte characters: 249 bytes leave room for 124 of them.
    QTest::newRow("long two-byte") << QString(200, QChar(0x00e9)) << QStringLiteral("Orbel:") + QString(124, QChar(0x00e9));
    // A character outside the basic plane is never cut in half.
    const QString clef = QString::fromUcs4(U"\U0001D11E");
    QTest::newRow("surrogate pairs") << clef.repeated(100) << QStringLiteral("Orbel:") + clef.repeated(62);
}

void TestMainWindowSpout::senderNameFitsTheList()
{
    QFETCH(QString, caption);
    QFETCH(QString, expected);
    QCOMPARE(QTextCodec::codecForLocale()->name(), QByteArray("UTF-8"));
    const QString name = SpoutDestination::senderNameFor(caption);
    QCOMPARE(name, expected);
    QVERIFY(name.toLocal8Bit().size() <= 255);
}

ORBEL_EDITOR_TEST_MAIN(TestMainWindowSpout)
#include "tst_mainwindowspout.moc"
