/*
 * Tests PixelDevicesView, the panel that keeps one controller per pixel device type and passes
 * their elements on. Panel builds a RecordingControllerFactory offering three DMX elements and one
 * PixelPusher element, then a WorkContext, then the view on that context. The tests switch
 * controller types on and off, save and reload the panel, feed it damaged bytes, and pick elements
 * by click and by showElement, reading the view's signals and the controllers the factory made.
 */
#include "recordingcontroller.h"
#include "testsupport.h"

#include "pixMapDevices/pixeldevicesview.h"
#include "utils/workcontext.h"

#include <QPushButton>
#include <QSignalSpy>

using namespace orbeltest;

namespace {

constexpr int PixelPusher = PixelDeviceController::PixelPusherType;
constexpr int DMX = PixelDeviceController::DMXType;

// Members are built in declaration order, so the context exists before the view takes its address.
struct Panel
{
    Panel()
        : view(&context)
    {
        // Two DMX elements share their first value and the third differs, so removals and choices
        // can be told apart by hash.
        factory.elementsOfType[DMX] = {offeredElement(1, 1, 4), offeredElement(1, 2, 4), offeredElement(2, 1, 8)};
        factory.elementsOfType[PixelPusher] = {offeredElement(7, 0, 60)};
    }
    RecordingControllerFactory factory;
    WorkContext context;
    PixelDevicesView view;
};

} // namespace

class TestPixelDevicesView : public QObject
{
    Q_OBJECT

private slots:
    void switchingOnTwiceMakesOne();
    void switchingOffRemovesEveryElement();
    void panelDataRoundTrip();
    void damagedPanelData_data();
    void damagedPanelData();
    void choosingElements();
};

void TestPixelDevicesView::switchingOnTwiceMakesOne()
{
    Panel p;
    QVERIFY(!p.view.isVisibleTo(nullptr));
    p.view.setControllerEnabled(PixelPusher, true);
    p.view.setControllerEnabled(PixelPusher, true);
    // Switching on a type that is already on makes no second controller.
    QCOMPARE(p.view.controllers().size(), 1);
    QVERIFY(!p.view.isHidden());
    QCOMPARE(p.view.width(), 300);
    QCOMPARE(p.view.createController(PixelPusher), p.view.controllers().first());
    // Type 5 has no controller, so the call gives null and adds nothing.
    QCOMPARE(p.view.createController(5), nullptr);
    QCOMPARE(p.view.controllers().size(), 1);
}

void TestPixelDevicesView::switchingOffRemovesEveryElement()
{
    Panel p;
    p.view.setControllerEnabled(DMX, true);
    // A QPointer, because the controller is destroyed after the switch-off and the test must see
    // it go.
    QPointer<RecordingController> dmx = p.factory.made.value(DMX);
    const QList<PixelMappingElement> elements = dmx->elements();
    dmx->selectElement(elements.at(1));
    QCOMPARE(qHash(p.view.currentElement()), qHash(elements.at(1)));

    QSignalSpy removing(&p.view, &PixelDevicesView::removingElement);
    QSignalSpy chosen(&p.view, &PixelDevicesView::choicedDevice);
    QSignalSpy going(&p.view, &PixelDevicesView::controllerRemoving);
    p.view.setControllerEnabled(DMX, false);
    // One removal per fixture, bound or not, each clearing the current one.
    QCOMPARE(removing.count(), 3);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(removing.at(i).at(0).toUInt(), qHash(elements.at(i)));
    QCOMPARE(chosen.count(), 3);
    QVERIFY(!p.view.currentElement().hasController());
    QCOMPARE(going.count(), 1);
    QVERIFY(p.view.controllers().isEmpty());
    QVERIFY(p.view.isHidden());
    // QTRY polls, because the controller may be deleted only later from the event loop.
    QTRY_VERIFY(dmx.isNull());
    // Off again: nothing left to remove.
    p.view.setControllerEnabled(DMX, false);
    QCOMPARE(removing.count(), 3);
}

void TestPixelDevicesView::panelDataRoundTrip()
{
    QByteArray bytes;
    {
        Panel p;
        p.view.setControllerEnabled(DMX, true);
        p.view.setControllerEnabled(PixelPusher, true);
        p.factory.made.value(DMX)->setting = 41;
        p.factory.made.value(PixelPusher)->moreSettings = {1, 2, 3};
        QDataStream out(&bytes, QIODevice::WriteOnly);
        p.view.save(out);
    }
    Panel p;
    QDataStream in(bytes);
    p.view.load(in, 0x20102);
    // The block's order, DMX first, and every controller's own settings.
    QCOMPARE(p.view.controllers().size(), 2);
    QCOMPARE(p.view.controllers().at(0)->type(), DMX);
    QCOMPARE(p.factory.made.value(DMX)->setting, 41);
    QCOMPARE(p.factory.made.value(PixelPusher)->moreSettings, (QVector<qint32>{1, 2, 3}));
    QCOMPARE(p.factory.made.value(PixelPusher)->loadedVersion, 0x20102);
    QVERIFY(!p.view.isHidden());
    QByteArray again;
    QDataStream out(&again, QIODevice::WriteOnly);
    p.view.save(out);
    // Saving the reloaded panel must give the same bytes, so nothing is lost or reordered.
    QCOMPARE(again, bytes);
}

void TestPixelDevicesView::damagedPanelData_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("controllers");

    const auto data = [](const std::function<void(QDataStream &)> &write) {
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        write(out);
        return bytes;
    };
    // Counts below zero, or larger than the bytes can hold, give no controller.
    QTest::newRow("negative count") << data([](QDataStream &o) { o << qint32(-1); }) << 0;
    QTest::newRow("count beyond the bytes") << data([](QDataStream &o) { o << qint32(1000) << qint32(2); }) << 0;
    // An unknown type ends the reading: what follows has no length.
    QTest::newRow("unknown type after DMX")
        << data([](QDataStream &o) { o << qint32(3) << qint32(2) << qint32(5) << QVector<qint32>() << qint32(9); })
        << 1;
    QTest::newRow("settings cut short")
        << data([](QDataStream &o) { o << qint32(1) << qint32(1) << qint32(5) << qint32(40); }) << 1;
}

void TestPixelDevicesView::damagedPanelData()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, controllers);
    Panel p;
    QDataStream in(bytes);
    p.view.load(in, 1);
    QCOMPARE(p.view.controllers().size(), controllers);
    // The view is hidden exactly when no controller was loaded.
    QCOMPARE(p.view.isHidden(), controllers == 0);
}

void TestPixelDevicesView::choosingElements()
{
    Panel p;
    p.view.resize(300, 400);
    p.view.setControllerEnabled(DMX, true);
    p.view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&p.view));
    RecordingController *dmx = p.factory.made.value(DMX);
    const QList<PixelMappingElement> elements = dmx->elements();

    // A click on an element's button in the controller's panel.
    auto *button = qobject_cast<QPushButton *>(dmx->elementWidget(elements.at(2)));
    QVERIFY(button);
    QSignalSpy chosen(&p.view, &PixelDevicesView::choicedDevice);
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(chosen.count(), 1);
    QCOMPARE(qHash(p.view.currentElement()), qHash(elements.at(2)));

    // showElement has the controller select it, also without a widget.
    p.view.showElement(elements.at(0));
    QCOMPARE(qHash(p.view.currentElement()), qHash(elements.at(0)));
    PixelMappingElement offline = elements.at(0);
    offline.index = 99;
    p.view.showElement(offline);
    QCOMPARE(p.view.currentElement().index, 99);
    QVERIFY(dmx->calls().contains(QStringLiteral("select %1").arg(qHash(offline))));
    // An element without controller is ignored.
    p.view.showElement(PixelMappingElement());
    QCOMPARE(p.view.currentElement().index, 99);
}

ORBEL_TEST_MAIN(TestPixelDevicesView)
#include "tst_pixeldevicesview.moc"
