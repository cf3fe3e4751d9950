/*
 * Tests PixelMappingElement: the hash key that identifies an element, the lookup of LED colours
 * through its pixel list, and the packing of wrap directions into wrapOrder. It also checks that a
 * controller announces the removal of all its elements in the order they were added.
 */
#include "recordingcontroller.h"
#include "testsupport.h"

#include "pixMapDevices/pixelmappingelement.h"
#include "utils/workcontext.h"

#include <QSignalSpy>

using namespace orbeltest;

class TestPixelMappingElement : public QObject
{
    Q_OBJECT

private slots:
    void hashKey_data();
    void hashKey();
    void ledColours();
    void wrapDirections();
    void allElementsAnnouncedInOrder();
};

void TestPixelMappingElement::hashKey_data()
{
    QTest::addColumn<int>("controllerType");
    QTest::addColumn<qint64>("deviceKey");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("startPixel");
    QTest::addColumn<uint>("key");

    // (index << 8) ^ low 32 bits of the device key ^ (start << 16) ^ K.
    QTest::newRow("no controller") << 0 << qint64(0) << 0 << 0 << 34534u;
    QTest::newRow("PixelPusher") << 1 << qint64(0x0A0B0C0D) << 2 << 5 << (0x200u ^ 0x0A0B0C0Du ^ 0x50000u ^ 367u);
    QTest::newRow("DMX, same fields") << 2 << qint64(0x0A0B0C0D) << 2 << 5 << (0x200u ^ 0x0A0B0C0Du ^ 0x50000u ^ 734u);
    // Only the low 32 bits of the device key enter the key, so this key contributes 1.
    QTest::newRow("high half of the key left out") << 2 << qint64(0x7FFFFFFF00000001) << 0 << 0 << (1u ^ 734u);
    // Index -1 shifted left by 8 gives 0xFFFFFF00.
    QTest::newRow("negative index") << 2 << qint64(0) << -1 << 0 << (0xFFFFFF00u ^ 734u);
}

void TestPixelMappingElement::hashKey()
{
    QFETCH(int, controllerType);
    QFETCH(qint64, deviceKey);
    QFETCH(int, index);
    QFETCH(int, startPixel);
    QFETCH(uint, key);

    WorkContext context;
    RecordingController controller(&context, controllerType);
    PixelMappingElement element;
    // Type 0 stands for no controller, so the element gets none.
    element.controller = controllerType ? &controller : nullptr;
    element.deviceKey = deviceKey;
    element.index = index;
    element.startPixel = startPixel;
    QCOMPARE(qHash(element), key);
    // Pixels, LED count and wrap order do not enter the key.
    element.pixels = {1, 2, 3};
    element.pixelCount = 40;
    element.wrapOrder = 0x12;
    QCOMPARE(qHash(element), key);
}

void TestPixelMappingElement::ledColours()
{
    const QVector<QRgb> colours{0xFF000000, 0xFF010101, 0xFF020202, 0xFF030303,
                                0xFF040404, 0xFF050505, 0xFF060606, 0xFF070707};
    PixelMappingElement element;
    element.pixels = {5, 3, 9, -2};
    element.pixelCount = 6;
    // LED 0 takes pixel 5, LED 1 pixel 3; pixel 9 is past the colours and
    // -2 before them: black. LEDs beyond the list are black too.
    const QVector<QRgb> expected{0xFF050505, 0xFF030303, 0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000};
    for (int led = 0; led < 6; ++led)
        QCOMPARE(element.ledColour(colours, led), expected.at(led));
    // A negative LED index is black as well.
    QCOMPARE(element.ledColour(colours, -1), QRgb(0xFF000000));
    // ledOfSensorPixel gives the position of a sensor pixel in the pixel list: pixel 3 is LED 1,
    // and pixel 4, not listed, gives -1.
    QCOMPARE(element.ledOfSensorPixel(3), 1);
    QCOMPARE(element.ledOfSensorPixel(4), -1);
}

void TestPixelMappingElement::wrapDirections()
{
    PixelMappingElement element;
    // A fresh element has no wrap directions; both read -1.
    QCOMPARE(element.dragDirection(), -1);
    QCOMPARE(element.lineDirection(), -1);
    element.wrapOrder = 0x7700;
    // Replaces only the low byte of wrapOrder; the 0x7700 above it is kept.
    element.setWrapDirections(1, 2);
    QCOMPARE(element.wrapOrder, 0x7732);
    QCOMPARE(element.dragDirection(), 1);
    QCOMPARE(element.lineDirection(), 2);
}

void TestPixelMappingElement::allElementsAnnouncedInOrder()
{
    WorkContext context;
    RecordingController controller(&context, 2);
    controller.addElement(1, 1, 4);
    controller.addElement(1, 2, 4);
    controller.addElement(2, 1, 8);
    QSignalSpy removing(&controller, &PixelDeviceController::removingElement);
    controller.announceAllElementsRemoved();
    // One removingElement signal per added element.
    QCOMPARE(removing.count(), 3);
    // The signals follow the order of addElement: the second carries index 2, and the third
    // carries device key 2.
    QCOMPARE(removing.at(1).at(0).value<PixelMappingElement>().index, 2);
    QCOMPARE(removing.at(2).at(0).value<PixelMappingElement>().deviceKey, qint64(2));
}

ORBEL_TEST_MAIN(TestPixelMappingElement)
#include "tst_pixelmappingelement.moc"
