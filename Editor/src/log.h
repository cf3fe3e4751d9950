#pragma once

#include <QtGlobal>
#include <QString>

// The editor's log: every qDebug/qWarning/qCritical/qFatal line goes to
// "orbel2_log.txt" in the application data folder and to the console.
void initLog();
void closeLog();
void logMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &text);

// The exact text the handler writes for one message (time and thread given),
// kept separate so the format can be checked without a file.
QString formatLogLine(QtMsgType type, const QMessageLogContext &context, const QString &text,
                      const QString &time, quintptr threadId);

// The log file's path once initLog has opened it, empty otherwise.
QString logFilePath();

// Limits that keep a flood of messages (a stream of refused OSC datagrams)
// from filling the disk: of the messages from one source line, the first
// burst in each window are written, the rest only counted and told in one
// line when the window is over; a log file that grows past maxFileBytes is
// moved aside to "orbel2_log.old.txt" (replacing the one there) and started
// again.
struct LogLimits
{
    int burst = 5;
    qint64 windowMs = 1000;
    qint64 maxFileBytes = 10 * 1024 * 1024;
};
void setLogLimits(const LogLimits &limits);
// Milliseconds on a steady clock; null for the real one. For tests.
using LogClock = qint64 (*)();
void setLogClock(LogClock clock);
