/*
 * Checks the resourceImage, resourcePixmap and resourceIcon helpers against Qt's own loading of
 * the same resource paths. initTestCase runs first and registers the resources. Qt then runs the
 * slots in declaration order, so the plug-in test comes before any other picture is loaded; it
 * asserts that orbeltest::imageFormatPluginLoaded stays false across all three helpers. The
 * comparison test expects the same format, pixels, icon sizes and disabled rendering as QImage,
 * QPixmap and QIcon give, and a missing path must give null results from every helper.
 */
#include "orbelresources.h"
#include "utils/resourceimages.h"
#include "testsupport.h"

#include <QFile>

class TestResourceImages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void interfacePicturesLoadNoImagePlugin();
    void samePicturesAsQtsReader_data();
    void samePicturesAsQtsReader();
    void missingPictureIsEmpty();
};

void TestResourceImages::initTestCase()
{
    // Qt calls initTestCase before every other slot, so the ':/' paths used below are available.
    initOrbelResources();
}

// First: a test before it could have loaded the plug-ins already.
void TestResourceImages::interfacePicturesLoadNoImagePlugin()
{
    // Checked both before and after the helpers, so the helpers themselves must not pull in a
    // format plug-in.
    QVERIFY(!orbeltest::imageFormatPluginLoaded());
    QVERIFY(!resourceIcon(QStringLiteral(":/img/input_icon.png")).isNull());
    QVERIFY(!resourcePixmap(QStringLiteral(":/img/cor_tl.png")).isNull());
    QVERIFY(!resourceImage(QStringLiteral(":/img/images/addAreaIcon.png")).isNull());
    QVERIFY(!orbeltest::imageFormatPluginLoaded());
}

void TestResourceImages::samePicturesAsQtsReader_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("tab icon") << ":/img/input_icon.png";
    QTest::newRow("corner") << ":/img/cor_tl.png";
    QTest::newRow("cursor") << ":/cursor/mouse-scroll.png";
    QTest::newRow("button") << ":/img/images/addAreaIcon.png";
    QTest::newRow("sprite") << ":/img/images/circleMask.png";
}

void TestResourceImages::samePicturesAsQtsReader()
{
    QFETCH(QString, path);
    // QImage's own path constructor is the reference; the row fails early if it cannot load the
    // path.
    const QImage expected(path);
    QVERIFY(!expected.isNull());
    const QImage image = resourceImage(path);
    // The format is compared on its own, so a mismatch is reported as a format difference rather
    // than just unequal images.
    QCOMPARE(image.format(), expected.format());
    QCOMPARE(image, expected);
    QCOMPARE(resourcePixmap(path).toImage(), QPixmap(path).toImage());
    const QIcon icon = resourceIcon(path);
    QCOMPARE(icon.availableSizes(), QIcon(path).availableSizes());
    QCOMPARE(icon.pixmap(expected.size()).toImage(), QIcon(path).pixmap(expected.size()).toImage());
    // The disabled rendering is compared as well as the normal one.
    QCOMPARE(icon.pixmap(expected.size(), QIcon::Disabled).toImage(),
             QIcon(path).pixmap(expected.size(), QIcon::Disabled).toImage());
}

void TestResourceImages::missingPictureIsEmpty()
{
    // The same missing path must give a null image, pixmap and icon.
    QVERIFY(resourceImage(QStringLiteral(":/img/absent.png")).isNull());
    QVERIFY(resourcePixmap(QStringLiteral(":/img/absent.png")).isNull());
    QVERIFY(resourceIcon(QStringLiteral(":/img/absent.png")).isNull());
}

ORBEL_TEST_MAIN(TestResourceImages)
#include "tst_resourceimages.moc"
