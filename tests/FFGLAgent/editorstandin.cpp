// A stand-in for the editor program in the plug-in's tests, started through
// a script that carries the editor's file name:
//   editorstandin SCRIPT (--agent-load | --agent) KEY
// It keeps an agent key as the editor does, with the editor's own lock and
// raise socket, and logs what it does to $ORBEL_STUB_LOG, one line each:
// "<name> <what> <key> <pid> <working folder>", where what is
//   load      a headless load (it ends at once),
//   starting  the first window-mode start waits at the gate (below),
//   agent     it holds the key and runs until it is ended,
//   raised    the holder was asked to show its window,
//   second    the key was held by another: it asked that one to show itself
//             and ended.
// With $ORBEL_STUB_GATE naming a FIFO, the first window-mode start waits
// before it tries the key until the test writes a line into the FIFO: the
// test holds an editor in its start-up.

#include "winapi/singleinstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

namespace {

QString name;
QString key;

void logLine(const char *what)
{
    const QByteArray line = QStringLiteral("%1 %2 %3 %4 %5\n")
                                .arg(name, QLatin1String(what), key)
                                .arg(QCoreApplication::applicationPid())
                                .arg(QDir::currentPath())
                                .toUtf8();
    // One append a line, so that the lines of stand-ins running at once never
    // interleave.
    const int fd = ::open(qgetenv("ORBEL_STUB_LOG").constData(), O_WRONLY | O_APPEND | O_CREAT, 0600);
    if (fd < 0)
        return;
    if (::write(fd, line.constData(), size_t(line.size())) != line.size())
        qWarning("editorstandin: short log write");
    ::close(fd);
}

void waitAtGate()
{
    const QByteArray gate = qgetenv("ORBEL_STUB_GATE");
    // Only the first start to create the mark waits.
    if (gate.isEmpty() || !QDir().mkdir(QFile::decodeName(gate) + QStringLiteral(".taken")))
        return;
    // Opened for both directions, it neither waits for a writer to open
    // nor reads an end before the line comes.
    const int fd = ::open(gate.constData(), O_RDWR);
    if (fd < 0)
        return;
    logLine("starting");
    char byte = 0;
    while (::read(fd, &byte, 1) == 1 && byte != '\n') {
    }
    ::close(fd);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 4)
        return 2;
    name = QFileInfo(arguments.at(1)).fileName();
    key = arguments.at(3);
    if (arguments.at(2) == QLatin1String("--agent-load")) {
        logLine("load");
        return 0;
    }
    waitAtGate();
    SingleInstance instance(key);
    if (!instance.tryAcquire()) {
        instance.requestRaise(30000);
        logLine("second");
        return 0;
    }
    logLine("agent");
    QObject::connect(&instance, &SingleInstance::raiseRequested, &app, [] { logLine("raised"); });
    return app.exec();
}
