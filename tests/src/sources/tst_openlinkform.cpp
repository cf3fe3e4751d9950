// The media link dialog and the links it remembers.
#include "sources/openlinkform.h"
#include "testsupport.h"
#include "utils/workcontext.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QScreen>
#include <QPushButton>
#include <QSpinBox>

#include <memory>

using namespace orbeltest;

namespace {

// Writes the links under history keys 0, 1, 2 and so on, so storedHistory can read them back in
// the same order; an empty list writes nothing.
void storeHistory(WorkContext &context, const QStringList &links)
{
    for (int i = 0; i < links.size(); ++i)
        context.parameters.insert(OpenLinkForm::historyKey(i), links.at(i));
}

// Reads keys from index 0 upward and stops at the first missing index, so a gap ends the list:
// keys 0 and 2 present give only the link at 0.
QStringList storedHistory(const WorkContext &context)
{
    QStringList links;
    for (int i = 0; context.parameters.contains(OpenLinkForm::historyKey(i)); ++i)
        links << context.parameters.value(OpenLinkForm::historyKey(i));
    return links;
}

// Appends each index to the prefix, e.g. numbered(3, "p") gives p0, p1, p2; a count of 0 gives an
// empty list.
QStringList numbered(int count, const QString &prefix)
{
    QStringList links;
    for (int i = 0; i < count; ++i)
        links << prefix + QString::number(i);
    return links;
}

} // namespace

class TestOpenLinkForm : public QObject
{
    Q_OBJECT

private slots:
    void historyIsKeptNewestFirst_data();
    void historyIsKeptNewestFirst();
    void networkCache_data();
    void networkCache();
    void optionsAndButtons();
    void screenshot();
};

// Each row gives the history before the dialog opens, what is typed, whether the link is opened,
// and the history expected once the dialog is destroyed.
void TestOpenLinkForm::historyIsKeptNewestFirst_data()
{
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QString>("typed"); // null: left as the dialog opened
    QTest::addColumn<bool>("opened");
    QTest::addColumn<QStringList>("expected");
    // Opening a link already stored moves it to the front without a second copy: a, b, c with b
    // opened gives b, a, c.
    QTest::newRow("chosen again") << QStringList{"a", "b", "c"} << "b" << true << QStringList{"b", "a", "c"};
    QTest::newRow("cancelled at once") << QStringList{"a", "b"} << QString() << false << QStringList{"a", "b"};
    QTest::newRow("typed, then cancelled") << QStringList{"a", "b"} << "udp://@:1234" << false
                                           << QStringList{"a", "b"};
    QTest::newRow("nothing stored, cancelled") << QStringList() << QString() << false << QStringList();
    QTest::newRow("twenty and a new one") << numbered(20, "rtp://old") << "udp://@:1234" << true
                                          << QStringList{"udp://@:1234"} + numbered(19, "rtp://old");
    // Links differ by case, so "a" is new beside "A" and both are kept.
    QTest::newRow("case counts") << QStringList{"A"} << "a" << true << QStringList{"a", "A"};
}

// The dialog lives in an inner block so its destructor has run before the final check, which is
// when the history is expected back in the context.
void TestOpenLinkForm::historyIsKeptNewestFirst()
{
    QFETCH(QStringList, stored);
    QFETCH(QString, typed);
    QFETCH(bool, opened);
    WorkContext context;
    storeHistory(context, stored);
    {
        OpenLinkForm dialog(&context, nullptr);
        // The link field opens with the newest stored link; with nothing stored, stored.value(0)
        // is an empty string.
        QCOMPARE(dialog.mrl(), stored.value(0));
        // While the dialog is open the history lives only in it.
        QVERIFY(storedHistory(context).isEmpty());
        if (!typed.isNull())
            dialog.comboBoxLink->setEditText(typed);
        // Only an opened link reaches the history; rows that type and cancel expect the stored
        // list unchanged.
        if (opened)
            dialog.rememberOpened();
    }
    QTEST(storedHistory(context), "expected");
}

void TestOpenLinkForm::networkCache_data()
{
    QTest::addColumn<QString>("stored"); // null: none stored
    QTest::addColumn<int>("shown");
    QTest::newRow("default") << QString() << 1000;
    QTest::newRow("stored") << "5000" << 5000;
    QTest::newRow("above the range") << "99999" << 10000;
    QTest::newRow("not a number") << "fast" << 300;
}

// After the dialog is gone the parameter holds the shown value as text, so a stored value outside
// the range is rewritten, e.g. "99999" becomes "10000", and "fast" becomes "300".
void TestOpenLinkForm::networkCache()
{
    QFETCH(QString, stored);
    QFETCH(int, shown);
    WorkContext context;
    if (!stored.isNull())
        context.parameters.insert(OpenLinkForm::CachingKey, stored);
    {
        OpenLinkForm dialog(&context, nullptr);
        QCOMPARE(dialog.spinBoxNetworkCaching->value(), shown);
    }
    QCOMPARE(context.parameters.value(OpenLinkForm::CachingKey), QString::number(shown));
}

// The caching option comes first from the spin box; the typed options follow as one entry, not
// split at blanks.
void TestOpenLinkForm::optionsAndButtons()
{
    WorkContext context;
    OpenLinkForm dialog(&context, nullptr);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Media source"));
    // Nothing typed is no option at all; blanks alone are nothing typed.
    QCOMPARE(dialog.vlcParameters(), QStringList({":network-caching=1000"}));
    dialog.comboBoxParams->setEditText(QStringLiteral("   "));
    QCOMPARE(dialog.vlcParameters(), QStringList({":network-caching=1000"}));
    dialog.comboBoxParams->setEditText(QStringLiteral(":rtsp-tcp :no-audio"));
    dialog.spinBoxNetworkCaching->setValue(300);
    // ":rtsp-tcp :no-audio" stays a single list element.
    QCOMPARE(dialog.vlcParameters(), QStringList({":network-caching=300", ":rtsp-tcp :no-audio"}));
    // exec runs its own event loop, so the click is queued with a zero-delay timer that fires
    // inside that loop and ends it; the same dialog then runs exec a second time for Cancel.
    QTimer::singleShot(0, &dialog, [&dialog] { QTest::mouseClick(dialog.pushButtonSave, Qt::LeftButton); });
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    QTimer::singleShot(0, &dialog, [&dialog] { QTest::mouseClick(dialog.pushButtonCancel, Qt::LeftButton); });
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
}

// ORBEL_SCREENSHOT_DIR names the folder (scripts/screenshot-capture.sh).
void TestOpenLinkForm::screenshot()
{
    const QString folder = qEnvironmentVariable("ORBEL_SCREENSHOT_DIR");
    if (folder.isEmpty())
        QSKIP("ORBEL_SCREENSHOT_DIR is not set");
    WorkContext context;
    // Two links are stored so the recent list in the popup has entries to show.
    storeHistory(context, {QStringLiteral("rtsp://192.168.1.20:554/stage"), QStringLiteral("udp://@239.0.0.1:1234")});
    OpenLinkForm dialog(&context, nullptr);
    dialog.comboBoxParams->setEditText(QStringLiteral(":rtsp-tcp"));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(dialog.grab().save(folder + QStringLiteral("/media-link.png")));
    // The popup list is a window of its own, so the test waits for that window rather than the
    // dialog.
    dialog.comboBoxLink->showPopup();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.comboBoxLink->view()->window()));
    // The screen is grabbed over the dialog's frame so the picture holds the popup too, which
    // dialog.grab() alone does not.
    const QRect area = dialog.frameGeometry();
    // The popup reaches the X server a little after it shows: the picture
    // is taken once two grabs agree.
    QImage last;
    // At most 100 rounds; if no two grabs ever match, the last grab taken is saved anyway.
    for (int i = 0; i < 100; ++i) {
        QCoreApplication::processEvents();
        const QImage now = dialog.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
        if (now == last)
            break;
        last = now;
    }
    QVERIFY(last.save(folder + QStringLiteral("/media-link-recent.png")));
}

ORBEL_TEST_MAIN(TestOpenLinkForm)
#include "tst_openlinkform.moc"
