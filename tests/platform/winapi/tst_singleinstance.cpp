/*
 * Tests SingleInstance: one holder per key, and later instances of that key sending it a raise
 * request over a local socket. The tests also cover takeover of a dead owner's lock and socket
 * files, malformed requests that must raise nothing, and keys that are refused. HolderThread runs
 * the holder on a thread of its own, so a blocking requestRaise from the test thread can be
 * answered. raiseRequested is counted through queued connections, and QTRY_COMPARE runs the test
 * thread's event loop until the count arrives.
 */
#include "testsupport.h"
#include "winapi/singleinstance.h"

#include <QFile>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QThread>

namespace {

// The holder of a key in a thread of its own, as the first editor would be in
// its own process: the blocking raise request of a later instance is served
// while the test thread waits.
class HolderThread
{
public:
    explicit HolderThread(const QString &key)
    {
        // The thread runs before the instance is moved, so the queued calls below have an event
        // loop to run on.
        m_thread.start();
        m_instance = new SingleInstance(key);
        m_instance->moveToThread(&m_thread);
    }
    ~HolderThread()
    {
        // Deletes on the owning thread and waits for it to finish, so the instance is gone before
        // the thread is told to quit.
        QMetaObject::invokeMethod(m_instance, [this] { delete m_instance; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    bool tryAcquire()
    {
        bool acquired = false;
        // The blocking connection makes this thread wait for the lambda, so the local acquired is
        // written before it is returned.
        QMetaObject::invokeMethod(m_instance, [&] { acquired = m_instance->tryAcquire(); },
                                  Qt::BlockingQueuedConnection);
        return acquired;
    }
    SingleInstance *instance() const { return m_instance; }

private:
    QThread m_thread;
    SingleInstance *m_instance = nullptr;
};

constexpr int answerTimeoutMs = 10000;

// Lock and socket live in the user's runtime folder, which other test runs
// share: the process id keeps their keys apart.
QString uniqueKey(const char *name)
{
    // For example, the name "raise" in process 4242 gives "raise-4242".
    return QStringLiteral("%1-%2").arg(QLatin1String(name)).arg(QCoreApplication::applicationPid());
}

} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT

private slots:
    void secondInstanceRaisesTheFirst();
    void keysDoNotInterfere();
    void deadOwnersLeftoversAreTakenOver();
    void oddRequestsAreIgnored_data();
    void oddRequestsAreIgnored();
    void refusedKeys();
};

void TestSingleInstance::secondInstanceRaisesTheFirst()
{
    const QString key = uniqueKey("raise");
    {
        HolderThread first(key);
        int raised = 0;
        connect(first.instance(), &SingleInstance::raiseRequested, this, [&] { ++raised; }, Qt::QueuedConnection);
        QVERIFY(first.tryAcquire());
        // A lock an hour old still belongs to a live editor.
        QFile lockFile(first.instance()->lockFilePath());
        QVERIFY(lockFile.open(QIODevice::ReadOnly));
        // The modification time is pushed an hour back to show that the lock's age alone does not
        // make it stale while its holder lives.
        QVERIFY(lockFile.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600), QFileDevice::FileModificationTime));
        lockFile.close();

        SingleInstance second(key);
        QVERIFY(!second.tryAcquire());
        QVERIFY(!second.isAcquired());
        QVERIFY(second.requestRaise(answerTimeoutMs));
        QTRY_COMPARE(raised, 1);
        // Raising did not hand over the lock: the first instance still holds it.
        QVERIFY(!second.tryAcquire()); // still held
    }

    SingleInstance later(key);
    // After the holder is destroyed, nothing answers on the socket, and the key becomes free to
    // acquire.
    QVERIFY(!later.requestRaise(0)); // no one answers any more
    QVERIFY(later.tryAcquire());
    QVERIFY(later.isAcquired());
}

void TestSingleInstance::keysDoNotInterfere()
{
    SingleInstance a(uniqueKey("a"));
    SingleInstance b(uniqueKey("b"));
    QVERIFY(a.tryAcquire());
    QVERIFY(b.tryAcquire());
    // Different keys give different lock and socket paths, so both can be held at once.
    QVERIFY(a.lockFilePath() != b.lockFilePath());
    QVERIFY(a.serverPath() != b.serverPath());
}

void TestSingleInstance::deadOwnersLeftoversAreTakenOver()
{
    const QString key = uniqueKey("crashed");
    SingleInstance probe(key);
    // A lock naming a process that cannot exist, and the socket file a
    // crashed holder leaves behind.
    QFile lock(probe.lockFilePath());
    QVERIFY(lock.open(QIODevice::WriteOnly));
    lock.write("2147483647\nOrbel2Pro\n\n");
    lock.close();
    // An empty file at the socket path, standing for a leftover of a crashed holder; the new
    // holder must serve in its place.
    QFile socketFile(probe.serverPath());
    QVERIFY(socketFile.open(QIODevice::WriteOnly));
    socketFile.close();

    HolderThread holder(key);
    int raised = 0;
    connect(holder.instance(), &SingleInstance::raiseRequested, this, [&] { ++raised; }, Qt::QueuedConnection);
    QVERIFY(holder.tryAcquire());
    // The probe that wrote the leftovers reaches the new holder.
    QVERIFY(probe.requestRaise(answerTimeoutMs));
    QTRY_COMPARE(raised, 1);
}

void TestSingleInstance::oddRequestsAreIgnored_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<bool>("hangsUp");
    QTest::newRow("unknown line") << QByteArray("open\n") << true;
    // 4096 bytes with no line end make the holder hang up.
    QTest::newRow("a flood without a line") << QByteArray(4096, 'r') << true;
    // A partial "raise" without a line end is kept open and raises nothing.
    QTest::newRow("raise without end of line") << QByteArray("raise") << false;
}

void TestSingleInstance::oddRequestsAreIgnored()
{
    QFETCH(QByteArray, request);
    QFETCH(bool, hangsUp);
    const QString key = uniqueKey("odd");
    HolderThread holder(key);
    int raised = 0;
    connect(holder.instance(), &SingleInstance::raiseRequested, this, [&] { ++raised; }, Qt::QueuedConnection);
    QVERIFY(holder.tryAcquire());

    QLocalSocket socket;
    socket.connectToServer(holder.instance()->serverPath());
    QVERIFY(socket.waitForConnected(answerTimeoutMs));
    socket.write(request);
    socket.waitForBytesWritten(answerTimeoutMs);
    if (hangsUp)
        QVERIFY(socket.state() == QLocalSocket::UnconnectedState || socket.waitForDisconnected(answerTimeoutMs));
    // Nothing is answered to an odd request.
    QCOMPARE(socket.readAll(), QByteArray());
    socket.abort();

    // Still serving, and the odd request raised nothing.
    SingleInstance other(key);
    QVERIFY(other.requestRaise(answerTimeoutMs));
    // The count of exactly one comes from the other instance's request alone, so the odd request
    // raised nothing.
    QTRY_COMPARE(raised, 1);
}

void TestSingleInstance::refusedKeys()
{
    // An empty key and keys holding a slash are refused by both calls, each with a warning, and
    // they get no lock path.
    for (const QString &key : {QStringLiteral(""), QStringLiteral("../x"), QStringLiteral("a/b")}) {
        SingleInstance instance(key);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Single instance: refused key")));
        QVERIFY(!instance.tryAcquire());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Single instance: refused key")));
        QVERIFY(!instance.requestRaise(0));
        QVERIFY(instance.lockFilePath().isEmpty());
    }
}

ORBEL_TEST_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
