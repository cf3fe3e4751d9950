#include "processidentity.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace {

// Fields of /proc/<pid>/stat counted after the closing parenthesis of the
// command name (which may itself hold blanks and parentheses).
constexpr int StateField = 0;
constexpr int StartField = 19;

struct StatFields
{
    bool read = false;
    char state = '?';
    quint64 start = 0;
};

StatFields readStat(qint32 pid)
{
    StatFields result;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return result;
    const QByteArray line = stat.read(4096);
    const int close = line.lastIndexOf(')');
    if (close < 0)
        return result;
    const QList<QByteArray> fields = line.mid(close + 1).simplified().split(' ');
    if (fields.size() <= StartField || fields.at(StateField).isEmpty())
        return result;
    bool ok = false;
    result.start = fields.at(StartField).toULongLong(&ok);
    if (!ok)
        return result;
    result.state = fields.at(StateField).at(0);
    result.read = true;
    return result;
}

} // namespace

ProcessIdentity ProcessIdentity::current()
{
    ProcessIdentity self;
    self.pid = qint32(::getpid());
    self.start = startTimeOf(self.pid);
    return self;
}

quint64 ProcessIdentity::startTimeOf(qint32 pid)
{
    if (pid <= 0)
        return 0;
    const StatFields stat = readStat(pid);
    return stat.read ? stat.start : 0;
}

bool ProcessIdentity::isAlive() const
{
    if (pid <= 0)
        return false;
    if (::kill(pid_t(pid), 0) != 0 && errno != EPERM)
        return false;
    const StatFields stat = readStat(pid);
    if (!stat.read)
        return start == 0; // no process table to ask: the id alone answers
    // A killed process that its parent has not reaped yet still has an id.
    if (stat.state == 'Z' || stat.state == 'X')
        return false;
    return start == 0 || stat.start == start;
}
