/*
 * Installs a process-wide Qt message handler that appends each message's text to a shared list,
 * then calls the handler it replaced. The list and the previous handler are statics, so only one
 * LogLines may live at a time.
 */
#include "loglines.h"

#include <QMutex>
#include <QMutexLocker>

namespace orbeltest {

namespace {

// Guarded by s_mutex, which is held only to touch them (never across the
// previous handler).
QMutex s_mutex;
QStringList *s_lines = nullptr;
QtMessageHandler s_previous = nullptr;

} // namespace

LogLines::LogLines()
{
    QMutexLocker lock(&s_mutex);
    s_lines = new QStringList;
    // Installed under the lock, so a message from another thread waits until s_previous is set.
    s_previous = qInstallMessageHandler(&LogLines::handle);
}

LogLines::~LogLines()
{
    // Restored before the list is freed. A call already inside handle then finds s_lines null and
    // only forwards the message.
    qInstallMessageHandler(s_previous);
    QMutexLocker lock(&s_mutex);
    delete s_lines;
    s_lines = nullptr;
    s_previous = nullptr;
}

QStringList LogLines::lines() const
{
    QMutexLocker lock(&s_mutex);
    return *s_lines;
}

void LogLines::handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    // The previous handler is copied out and called with the lock released, so it never runs while
    // s_mutex is held.
    QtMessageHandler previous = nullptr;
    {
        QMutexLocker lock(&s_mutex);
        if (s_lines)
            s_lines->append(text);
        previous = s_previous;
    }
    if (previous)
        previous(type, context, text);
}

} // namespace orbeltest
