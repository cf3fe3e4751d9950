#include "log.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QTextStream>
#include <QThread>
#include <QTime>

#include <cstdio>

namespace {

QFile *logFile = nullptr;
QTextStream *logStream = nullptr;
QMutex logMutex;

const char *levelField(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return "        ";
    case QtWarningMsg: return "     WRN";
    case QtCriticalMsg: return "CRITICAL";
    case QtFatalMsg: return "   FATAL";
    default: return "";
    }
}

FILE *consoleFor(QtMsgType type)
{
    return (type == QtCriticalMsg || type == QtFatalMsg) ? stderr : stdout;
}

} // namespace

QString formatLogLine(QtMsgType type, const QMessageLogContext &context, const QString &text,
                      const QString &time, quintptr threadId)
{
    const QString prefix = QStringLiteral("0x") + QString::number(threadId, 16).rightJustified(8, QLatin1Char(' '))
                           + QLatin1Char('|') + QLatin1String(levelField(type));
    // Pieces are concatenated rather than passed through QString::arg so that
    // placeholders inside the message text stay literal.
    QString line = time + QLatin1Char(':') + prefix + QStringLiteral(": ") + text + QLatin1Char('\n');
    if (type != QtDebugMsg) {
        line += QString(23, QLatin1Char(' ')) + QStringLiteral("in (") + QString::fromUtf8(context.file) + QLatin1Char(':')
                + QString::number(context.line) + QLatin1Char(' ') + QString::fromUtf8(context.function)
                + QStringLiteral(")\n");
    }
    return line;
}

void logMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    QMutexLocker lock(&logMutex);
    if (!logStream)
        return;
    const QString line = formatLogLine(type, context, text, QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz")),
                                       reinterpret_cast<quintptr>(QThread::currentThreadId()));
    *logStream << line;
    logStream->flush();
    FILE *console = consoleFor(type);
    const QByteArray local = line.toLocal8Bit();
    std::fwrite(local.constData(), 1, size_t(local.size()), console);
    std::fflush(console);
}

void initLog()
{
    const QStringList locations = QStandardPaths::standardLocations(QStandardPaths::AppDataLocation);
    if (locations.isEmpty())
        return;
    const QString folder = locations.first();
    QDir().mkpath(folder);

    QMutexLocker lock(&logMutex);
    delete logStream;
    logStream = nullptr;
    delete logFile;
    logFile = new QFile(folder + QStringLiteral("/orbel2_log.txt"));
    if (!logFile->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return;
    logStream = new QTextStream(logFile);
    logStream->setCodec("UTF-8");
    qInstallMessageHandler(logMessageHandler);
}

void closeLog()
{
    QMutexLocker lock(&logMutex);
    if (logStream)
        logStream->flush();
    if (logFile)
        logFile->close();
    delete logStream;
    logStream = nullptr;
    delete logFile;
    logFile = nullptr;
}

QString logFilePath()
{
    QMutexLocker lock(&logMutex);
    return logStream && logFile ? logFile->fileName() : QString();
}
