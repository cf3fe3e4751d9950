/*
 * Tests DEUSBDMXDevice and DEUSBDMXLibrary against the libusbdmx.so built into FAKE_USBDMX_DIR and
 * FAKE_USBDMX_INCOMPLETE_DIR. Each test first points the library search at a folder through
 * useFolders. It then sets the serial list the library reports, through the exported FakeUsbDmx*
 * functions that FakeLibrary resolves. Finally it checks what the device code derives from that
 * list: the count, the serials in text order with their positions, the names, the open, mode and
 * close call log, and the output buffer the library reads. init builds a fresh ProjectFixture and
 * the default folder before each test, and cleanup drops the fixture.
 */
#include "pixMapDevices/DMXDevices/deusbdmxdevice.h"
#include "pixMapDevices/DMXDevices/deusbdmxlibrary.h"
#include "pixMapDevices/DMXDevices/usbdevicesmanager.h"
#include "projectfixture.h"
#include "sources/sourcesfactory.h"
#include "testsupport.h"

#include <QLibrary>

using namespace orbeltest;

namespace {

// Each serial is padded with 'x' or cut to exactly 16 bytes, so "AB" becomes "AB" plus fourteen
// 'x'. The list ends with a 16-byte entry of '0' characters, unless terminated is false. An empty
// list with the terminator is only that entry, which is the case terminatorFirstGivesNothing
// checks.
QByteArray serialList(const QList<QByteArray> &serials, bool terminated = true)
{
    QByteArray list;
    for (const QByteArray &s : serials)
        list += s.leftJustified(16, 'x', true);
    if (terminated)
        list += QByteArray(16, '0');
    return list;
}

// The stand-in's own controls, reached in the loaded copy itself.
struct FakeLibrary
{
    using SetSerials = void (*)(const char *, int);
    using Calls = const char *(*)();
    using Output = unsigned char *(*)();

    // Loads the library file from the folder and looks up its three control functions. A symbol
    // the library lacks leaves its pointer null, so a caller must check the pointer before using
    // it, as missingEntryPointGivesNothing does with setSerials.
    explicit FakeLibrary(const QString &folder)
        : library(folder + QStringLiteral("/libusbdmx.so"))
    {
        library.load();
        setSerials = reinterpret_cast<SetSerials>(library.resolve("FakeUsbDmxSetSerials"));
        calls = reinterpret_cast<Calls>(library.resolve("FakeUsbDmxCalls"));
        output = reinterpret_cast<Output>(library.resolve("FakeUsbDmxOutput"));
    }
    // The size is passed explicitly, so the list needs no NUL byte; the '0' terminator entry is
    // ordinary text, not a string end.
    void serials(const QByteArray &list) { setSerials(list.constData(), list.size()); }
    // The library returns its call log as one Latin-1 string of entries ended by ';', for example
    // "open A…;mode A… 2;".
    QString log() const { return QString::fromLatin1(calls()); }

    QLibrary library;
    SetSerials setSerials = nullptr;
    Calls calls = nullptr;
    Output output = nullptr;
};

// Unloading comes first, so the next lookup searches the new folders. Without it, a library
// already loaded from the previous folders would still be used.
void useFolders(const QStringList &folders)
{
    DEUSBDMXLibrary::instance()->unload();
    DEUSBDMXLibrary::setSearchFolders(folders);
}

} // namespace

class TestDEUSBDMXDevice : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void missingLibraryGivesNothing();
    void missingEntryPointGivesNothing();
    void workingFolderIsNotSearched();
    void terminatorFirstGivesNothing();
    void serialsInTextOrder();
    void linkAndSends();
    void managerNamesAndKeys();

private:
    std::unique_ptr<ProjectFixture> m_fixture;
};

void TestDEUSBDMXDevice::init()
{
    m_fixture = std::make_unique<ProjectFixture>();
    // Every test starts from the complete library; tests that need another folder call useFolders
    // again.
    useFolders({QStringLiteral(FAKE_USBDMX_DIR)});
}

void TestDEUSBDMXDevice::cleanup()
{
    m_fixture.reset();
}

void TestDEUSBDMXDevice::missingLibraryGivesNothing()
{
    TempFolder empty;
    useFolders({empty.path()});
    // An empty folder: loading fails, and the count falls back to 0 rather than failing.
    QVERIFY(!DEUSBDMXDevice::loadLibrary());
    QCOMPARE(DEUSBDMXDevice::connectedCount(), 0);
}

void TestDEUSBDMXDevice::missingEntryPointGivesNothing()
{
    // The incomplete library still gets a nonempty serial list, so the expected failure can only
    // come from its missing entry point, not from an empty list.
    FakeLibrary incomplete(QStringLiteral(FAKE_USBDMX_INCOMPLETE_DIR));
    QVERIFY(incomplete.setSerials);
    incomplete.serials(serialList({"AAAAAAAAAAAAAAAA"}));
    useFolders({QStringLiteral(FAKE_USBDMX_INCOMPLETE_DIR)});
    // The loader logs a debug line naming the missing entry point; ignoreMessage expects it and
    // keeps it out of the output.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("lacks an entry point")));
    QVERIFY(!DEUSBDMXDevice::loadLibrary());
    QCOMPARE(DEUSBDMXDevice::connectedCount(), 0);
}

void TestDEUSBDMXDevice::workingFolderIsNotSearched()
{
    FakeLibrary fake(QStringLiteral(FAKE_USBDMX_DIR));
    fake.serials(serialList({"AAAAAAAAAAAAAAAA"}));
    // The working folder holds the library; the search folders do not.
    const QString before = QDir::currentPath();
    // The library is now reachable only through the current directory, not through any absolute
    // search folder.
    QVERIFY(QDir::setCurrent(QStringLiteral(FAKE_USBDMX_DIR)));
    // An empty folder list gives the default folders. They must all be absolute, starting with the
    // application's own folder, so none of them reaches FAKE_USBDMX_DIR.
    useFolders({});
    const QStringList folders = DEUSBDMXLibrary::searchFolders();
    QVERIFY(!folders.contains(QStringLiteral(FAKE_USBDMX_DIR)));
    for (const QString &folder : folders)
        QVERIFY(QDir::isAbsolutePath(folder));
    QCOMPARE(folders.first(), QCoreApplication::applicationDirPath());
    QCOMPARE(DEUSBDMXDevice::connectedCount(), 0);
    // Relative folders are never taken.
    useFolders({QStringLiteral(".")});
    QCOMPARE(DEUSBDMXDevice::connectedCount(), 0);
    QDir::setCurrent(before);
}

void TestDEUSBDMXDevice::terminatorFirstGivesNothing()
{
    FakeLibrary fake(QStringLiteral(FAKE_USBDMX_DIR));
    // Only the terminator: the library loads, but no serial is read, and index 0 gives an empty
    // string.
    fake.serials(serialList({}));
    QVERIFY(DEUSBDMXDevice::loadLibrary());
    QCOMPARE(DEUSBDMXDevice::connectedCount(), 0);
    int position = -1;
    QVERIFY(DEUSBDMXDevice::serialAt(0, &position).isEmpty());
}

void TestDEUSBDMXDevice::serialsInTextOrder()
{
    FakeLibrary fake(QStringLiteral(FAKE_USBDMX_DIR));
    // B, A, B: duplicates collapse, giving a count of 2, and the serials come back sorted by text.
    // A is listed at position 1 in the library's list, so serialAt(0) returns A with position 1.
    fake.serials(serialList({"BBBBBBBBBBBBBBBB", "AAAAAAAAAAAAAAAA", "BBBBBBBBBBBBBBBB"}));
    QCOMPARE(DEUSBDMXDevice::connectedCount(), 2);
    int position = -1;
    QCOMPARE(DEUSBDMXDevice::serialAt(0, &position), QStringLiteral("AAAAAAAAAAAAAAAA"));
    QCOMPARE(position, 1);
    // A serial listed twice keeps its last position.
    QCOMPARE(DEUSBDMXDevice::serialAt(1, &position), QStringLiteral("BBBBBBBBBBBBBBBB"));
    QCOMPARE(position, 2);
    // An index past the last serial gives an empty string.
    QVERIFY(DEUSBDMXDevice::serialAt(2, &position).isEmpty());

    // A list without a terminator ends after 32 entries.
    QList<QByteArray> many;
    // Serials "SSSSSSSSSSSS1000" to "SSSSSSSSSSSS1031" are all distinct, so none collapse, and the
    // count shows how many entries an unterminated list yields.
    for (int i = 0; i < 32; ++i)
        many.append(QByteArray::number(1000 + i).rightJustified(16, 'S'));
    // No reload is needed; the count reflects the list the library holds at the time of the call.
    fake.serials(serialList(many, false));
    QCOMPARE(DEUSBDMXDevice::connectedCount(), 32);
}

void TestDEUSBDMXDevice::linkAndSends()
{
    FakeLibrary fake(QStringLiteral(FAKE_USBDMX_DIR));
    fake.serials(serialList({"BBBBBBBBBBBBBBBB", "AAAAAAAAAAAAAAAA"}));
    {
        // With B listed first and A second, the device built with 1 drives A.
        DEUSBDMXDevice device(&m_fixture->context, 1);
        QCOMPARE(device.kind, 101);
        QCOMPARE(device.serial(), QStringLiteral("AAAAAAAAAAAAAAAA"));
        QCOMPARE(device.description(), QStringLiteral("Digital Enlightenment/FX5[AAAAAAAAAAAAAAAA]"));
        // The key is the serial's keyHash taken as unsigned 32 bits, so it is never negative.
        QCOMPARE(device.key(), qint64(quint32(SourcesFactory::keyHash(device.serial()))));
        QVERIFY(!device.settingsWidget());
        // Building the device opens the interface and sets mode 2, and makes no other library
        // call.
        QCOMPARE(fake.log(), QStringLiteral("open AAAAAAAAAAAAAAAA;mode AAAAAAAAAAAAAAAA 2;"));

        // Channels 505 to 514 overrun the 512-channel buffer by 3; a warning is logged and only
        // the 7 values for channels 505 to 511 are written.
        QTest::ignoreMessage(QtWarningMsg, "Oversize buffer with DMX data");
        device.sendDMX(505, QVector<unsigned char>(10, 0x42));
        // The library reads the very array the device writes.
        unsigned char *output = fake.output();
        QVERIFY(output);
        // The library's output pointer and device.output() show the same 512 bytes.
        QCOMPARE(QByteArray(reinterpret_cast<char *>(output), 512), device.output());
        QCOMPARE(device.output().mid(505), QByteArray(7, 0x42));
        QCOMPARE(device.output().left(505), QByteArray(505, 0));
        // Empty data and a negative start both leave the channels as they were.
        device.sendDMX(0, {});
        device.sendDMX(-1, {1});
        QCOMPARE(device.output().left(505), QByteArray(505, 0));
    }
    // Leaving the block destroys the device, which closes the interface as its last call.
    QVERIFY(fake.log().endsWith(QStringLiteral("close AAAAAAAAAAAAAAAA;")));
}

void TestDEUSBDMXDevice::managerNamesAndKeys()
{
    FakeLibrary fake(QStringLiteral(FAKE_USBDMX_DIR));
    fake.serials(serialList({"CCCCCCCCCCCCCCCC", "AAAAAAAAAAAAAAAA", "BBBBBBBBBBBBBBBB"}));
    // The manager gets no USB or FTDI transport, so only the three DE serials are listed.
    UsbDevicesManager manager(nullptr, nullptr);
    manager.setWorkContext(&m_fixture->context);
    const QMap<unsigned int, QString> devices = manager.devices();
    QCOMPARE(devices.size(), 3);
    QStringList names;
    for (const char *serial : {"AAAAAAAAAAAAAAAA", "BBBBBBBBBBBBBBBB", "CCCCCCCCCCCCCCCC"}) {
        const unsigned int id = SourcesFactory::keyHash(QString::fromLatin1(serial));
        QVERIFY(devices.contains(id));
        names << devices.value(id);
        QCOMPARE(static_cast<DEUSBDMXDevice *>(manager.device(id))->serial(), QString::fromLatin1(serial));
    }
    // Names follow the sorted serials: the first is plain, and later ones get " 2" and " 3".
    QCOMPARE(names, QStringList({"Digital Enlightenment/FX5", "Digital Enlightenment/FX5 2",
                                 "Digital Enlightenment/FX5 3"}));
    // DE interfaces are never found by a holder's load.
    QVERIFY(!manager.findDevice(101, devices.firstKey()));

    // One unplugged: its object stays, marked disconnected; sends do nothing.
    auto *c = manager.device(SourcesFactory::keyHash(QStringLiteral("CCCCCCCCCCCCCCCC")));
    // C is no longer reported. The list shrinks to two, but the object c points at is still valid.
    fake.serials(serialList({"AAAAAAAAAAAAAAAA", "BBBBBBBBBBBBBBBB"}));
    QCOMPARE(manager.devices().size(), 2);
    QVERIFY(!c->isConnected());
    c->sendDMX(0, {9});
    // The send to the disconnected object leaves channel 0 at 0.
    QCOMPARE(static_cast<DEUSBDMXDevice *>(c)->output().at(0), char(0));
}

ORBEL_TEST_MAIN(TestDEUSBDMXDevice)
#include "tst_deusbdmxdevice.moc"
