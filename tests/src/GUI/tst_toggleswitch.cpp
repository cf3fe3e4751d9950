#include "testsupport.h"
#include "widgetevents.h"

#include "GUI/toggleswitch.h"
#include "orbelresources.h"
#include "theme.h"

#include <QSignalSpy>

using namespace orbeltest;

// A device family's switch: it reads as a switch (its knob at the end it is
// switched to) and acts as a checkable button.
class TestToggleSwitch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void knobFollowsTheState();
};

void TestToggleSwitch::initTestCase()
{
    initOrbelResources();
    applyColorScheme(SchemeOriginal);
}

void TestToggleSwitch::knobFollowsTheState()
{
    ToggleSwitch button(QStringLiteral("Pixel Pusher"));
    button.resize(button.sizeHint());
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));
    // The name and the switch fit side by side.
    QVERIFY(button.sizeHint().width() > button.fontMetrics().horizontalAdvance(button.text()) + 56);
    QVERIFY(button.isCheckable());

    // The knob is drawn in the text colour: left while off, right while on.
    const int y = button.height() / 2;
    const int left = button.width() - 8 - 56 + 10;
    const int right = button.width() - 8 - 10;
    const auto knobAt = [&](int x) { return pixelAt(&button, x, y) == themeText; };
    QVERIFY(knobAt(left));
    QVERIFY(!knobAt(right));

    QSignalSpy toggled(&button, &ButtonWidget::toggled);
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(toggled.count(), 1);
    QVERIFY(button.isPushed());
    QVERIFY(knobAt(right));
    QVERIFY(!knobAt(left));
    QTest::mouseClick(&button, Qt::LeftButton);
    QVERIFY(!button.isPushed());
    QVERIFY(knobAt(left));
}

ORBEL_TEST_MAIN(TestToggleSwitch)
#include "tst_toggleswitch.moc"
