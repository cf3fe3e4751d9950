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
