#include "terminationsignals.h"

#include <QDebug>
#include <QSocketNotifier>

#include <csignal>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The handler may only do what is safe inside a signal: it writes the
// signal's number into a socket, which the event loop reads.
int signalSocket[2] = {-1, -1};

const int Watched[] = {SIGTERM, SIGINT};

void onSignal(int number)
{
    const unsigned char byte = static_cast<unsigned char>(number);
    // Non-blocking: a flood of signals fills the socket and the rest are
    // dropped, one is enough.
    const ssize_t written = ::write(signalSocket[0], &byte, 1);
    static_cast<void>(written);
}

void setAction(void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : Watched)
        ::sigaction(number, &action, nullptr);
}

} // namespace

TerminationSignals::TerminationSignals(QObject *parent)
    : QObject(parent)
{
    if (signalSocket[0] >= 0) {
        qWarning() << "TerminationSignals: another object already watches the signals";
        return;
    }
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalSocket) != 0) {
        qWarning() << "TerminationSignals: no socket pair; SIGTERM and SIGINT end the editor without its shut-down";
        signalSocket[0] = signalSocket[1] = -1;
        return;
    }
    m_notifier = new QSocketNotifier(signalSocket[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readSignals);
    setAction(onSignal);
}

TerminationSignals::~TerminationSignals()
{
    if (!m_notifier)
        return;
    setAction(SIG_DFL);
    delete m_notifier;
    ::close(signalSocket[0]);
    ::close(signalSocket[1]);
    signalSocket[0] = signalSocket[1] = -1;
}

void TerminationSignals::readSignals()
{
    unsigned char byte = 0;
    int last = 0;
    while (::read(signalSocket[1], &byte, 1) == 1)
        last = byte;
    if (last)
        emit terminationRequested(last);
}
