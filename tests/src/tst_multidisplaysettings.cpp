// The multi-display panel's map of a desktop of three screens, and the
// arranger's behaviour without screens.
#include "GUI/screenwidget.h"
#include "editorwindow.h"
#include "multidisplaysettings.h"
#include "nestedxserver.h"
#include "project.h"
#include "projectfixture.h"
#include "screenavailablearranger.h"
#include "testsupport.h"

#include <QLabel>
#include <QScreen>

#include <cmath>

using namespace orbeltest;

class TestMultiDisplaySettings : public QObject
{
    Q_OBJECT

private slots:
    void mapsScreensToScale();
    void noScreensDivideNothing();
};

// The desktop's centre lands in the arranger's centre, each screen widget
// sits 2 pixels inside its scaled rectangle, and the labels name number,
// primary mark and size.
void TestMultiDisplaySettings::mapsScreensToScale()
{
    ProjectFixture fx;
    MultiDisplaySettings panel(fx.project.get());
    ScreenAvailableArranger *arranger = panel.arranger();
    arranger->resize(520, 300);
    arranger->arrange();
    const QRect all(0, 0, 2464, 768);
    QCOMPARE(arranger->allScreens, all);
    const double scale = std::min(300 / (1.8 * 768), 520 / (1.3 * 2464));
    QCOMPARE(arranger->scale, scale);
    QCOMPARE(arranger->offset, QPoint(int(260 - 1232 * scale), int(150 - 384 * scale)));
    QCOMPARE(arranger->withoutPrimary, QRect(800, 0, 1664, 768));

    const QList<ScreenWidget *> &widgets = arranger->screenWidgets();
    QCOMPARE(widgets.size(), 3);
    QCOMPARE(widgets.at(0)->label(), QStringLiteral("1 (Primary)\n[800x600]\n"));
    QCOMPARE(widgets.at(1)->label(), QStringLiteral("2\n[1024x768]\n"));
    const QRect second = QGuiApplication::screens().at(1)->geometry();
    QCOMPARE(widgets.at(1)->pos(), QPoint(int(std::lround(scale * second.left())) + arranger->offset.x() + 2,
                                          int(std::lround(scale * second.top())) + arranger->offset.y() + 2));
    QCOMPARE(widgets.at(1)->width(), int(std::lround(scale * second.width())) - 4);

    QVERIFY(panel.infoLabel()->text().startsWith(QStringLiteral("Total output screen: 0 x 0\n")));
    QVERIFY(panel.infoLabel()->text().endsWith(QStringLiteral("Project render resolution: 1024 x 768")));
    // Painting the union frames and labels of three screens.
    QVERIFY(!arranger->grab().isNull());
}

// A platform without screens leaves the map empty: no scale from a zero
// desktop, nothing placed.
void TestMultiDisplaySettings::noScreensDivideNothing()
{
    ScreenArrangerBase arranger;
    arranger.resize(300, 200);
    int arranged = 0;
    arranger.onArranged = [&] { ++arranged; };
    arranger.arrange();
    QCOMPARE(arranged, 1);
    QVERIFY(std::isfinite(arranger.scale));
    QVERIFY(arranger.allScreens.isNull());
    QVERIFY(!arranger.selectedAreaView.isValid());
    QVERIFY(!arranger.grab().isNull());
}

ORBEL_EDITOR_MULTISCREEN_TEST_MAIN(TestMultiDisplaySettings)
#include "tst_multidisplaysettings.moc"
