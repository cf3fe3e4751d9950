/*
 * Starts Xephyr as a child with fork and execvp and learns its display number through -displayfd.
 * The server writes the number to a pipe, and the parent reads it with poll under a timeout.
 * serverArguments turns the screen rectangles into -screen options, adding offsets and Xinerama
 * only for one desktop. useNestedScreens keeps one server in a static and points $DISPLAY at it,
 * so it must run before Qt connects to a display. The destructor terminates the child and reaps
 * it.
 */
#include "nestedxserver.h"

#include <QByteArray>
#include <QStringList>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace orbeltest {

namespace {

// An ASan build shares the machine with other suites: the server may be
// slow to come up.
constexpr int StartTimeoutMs = 60000;

// For threeScreens() on one desktop the screens come out as 800x600+0+0, 1024x768+800+0 and
// 640x480+1824+0; without oneDesktop, only the sizes.
QStringList serverArguments(const QList<QRect> &screens, int displayFd, bool oneDesktop)
{
    QStringList arguments{QStringLiteral("Xephyr"), QStringLiteral("-displayfd"), QString::number(displayFd)};
    if (oneDesktop)
        arguments << QStringLiteral("+xinerama") << QStringLiteral("-extension") << QStringLiteral("RANDR");
    arguments << QStringLiteral("-ac") << QStringLiteral("-noreset") << QStringLiteral("-nolisten")
              << QStringLiteral("tcp");
    for (const QRect &screen : screens) {
        const QString size = QStringLiteral("%1x%2").arg(screen.width()).arg(screen.height());
        arguments << QStringLiteral("-screen")
                  << (oneDesktop ? size + QStringLiteral("+%1+%2").arg(screen.x()).arg(screen.y()) : size);
    }
    return arguments;
}

// The display number the server writes when it is ready; empty on failure.
QString readDisplay(int fd)
{
    // Each poll waits up to 60 s; a timeout, a poll error or end of file before a newline gives an
    // empty result.
    QByteArray text;
    pollfd watched{fd, POLLIN, 0};
    while (!text.contains('\n')) {
        const int ready = poll(&watched, 1, StartTimeoutMs);
        if (ready <= 0)
            return QString();
        char buffer[32];
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0)
            return QString();
        text.append(buffer, int(got));
    }
    // A written "5\n" becomes ":5".
    return QStringLiteral(":") + QString::fromLatin1(text.trimmed());
}

} // namespace

NestedXServer::NestedXServer(const QList<QRect> &screens, bool oneDesktop)
    : m_screens(screens)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        m_error = QStringLiteral("no X server to nest in ($DISPLAY is empty)");
        return;
    }
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        m_error = QStringLiteral("no pipe");
        return;
    }
    const QStringList arguments = serverArguments(screens, pipeFds[1], oneDesktop);
    // The byte arrays keep argv's pointers valid up to execvp. They are built before fork, so the
    // child only calls prctl, close, execvp and _exit.
    std::vector<QByteArray> storage;
    for (const QString &argument : arguments)
        storage.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &argument : storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    m_pid = fork();
    if (m_pid == 0) {
        // The server goes with the test, also when the test crashes.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        close(pipeFds[0]);
        execvp(argv[0], argv.data());
        // Reached only when execvp fails. The child's exit closes the last write end of the pipe,
        // so readDisplay sees end of file and the error is set.
        _exit(127);
    }
    // The parent closes its write end; otherwise end of file would never come while the child
    // lives.
    close(pipeFds[1]);
    if (m_pid < 0) {
        close(pipeFds[0]);
        m_error = QStringLiteral("fork failed");
        return;
    }
    m_display = readDisplay(pipeFds[0]);
    close(pipeFds[0]);
    if (m_display.isEmpty())
        m_error = QStringLiteral("Xephyr did not start (scripts/install-deps.sh installs it)");
}

NestedXServer::~NestedXServer()
{
    // m_pid stays -1 when no fork was made and is negative when fork failed, so there is nothing
    // to stop.
    if (m_pid <= 0)
        return;
    kill(m_pid, SIGTERM);
    int status = 0;
    // Waiting reaps the child, so no zombie is left behind.
    waitpid(m_pid, &status, 0);
}

QList<QRect> threeScreens()
{
    // The screens sit side by side: the third starts at 800 + 1024 = 1824.
    return {QRect(0, 0, 800, 600), QRect(800, 0, 1024, 768), QRect(1824, 0, 640, 480)};
}

QList<QRect> twoScreens()
{
    return {QRect(0, 0, 1024, 768), QRect(1024, 0, 1280, 720)};
}

bool useNestedScreens(const QList<QRect> &screens, QString *error, bool oneDesktop)
{
    static std::unique_ptr<NestedXServer> server;
    // Assigning destroys, and so stops, any server started by an earlier call; the last one lives
    // until the process exits.
    server = std::make_unique<NestedXServer>(screens, oneDesktop);
    if (!server->isRunning()) {
        *error = server->error();
        return false;
    }
    qputenv("DISPLAY", server->display().toLocal8Bit());
    return true;
}

} // namespace orbeltest
