#include "log.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QTextStream>
#include <QThread>
#include <QTime>

#include <QVector>

#include <algorithm>
#include <cstdio>

namespace {

QFile *logFile = nullptr;
QTextStream *logStream = nullptr;
QMutex logMutex;

// The source tree's root as the compiler names this file: a message names
// its source line from there ("Editor/src/area.cpp"), not by the path of the
// machine and folder the program was built in.
const QByteArray &sourceRoot()
{
    static const QByteArray root = [] {
        const QByteArray self(__FILE__);
        const QByteArray tail("Editor/src/log.cpp");
        return self.endsWith(tail) ? self.left(self.size() - tail.size()) : QByteArray();
    }();
    return root;
}

QString shownSourceFile(const char *file)
{
    if (!file)
        return QString();
    const QByteArray &root = sourceRoot();
    if (!root.isEmpty() && qstrncmp(file, root.constData(), uint(root.size())) == 0)
        file += root.size();
    return QString::fromUtf8(file);
}

const QString LogFileName = QStringLiteral("orbel2_log.txt");
const QString OldLogFileName = QStringLiteral("orbel2_log.old.txt");
// A message's text in the line that tells what was suppressed.
constexpr int SampleLength = 200;
// Sources whose windows are over are forgotten beyond this many.
constexpr int MaxRememberedSources = 1024;
// A suppressed message's kind: its text up to the first ": " (an OSC
// refusal's "OSC /orbel/slice1/gamma"), or its start. The summary names the
// kinds met most, with their counts; at most this many kinds are told apart
// in one window, the rest count as others.
constexpr int MaxKindLength = 120;
constexpr int MaxCountedKinds = 64;
constexpr int NamedKinds = 3;

LogLimits limits;
LogClock logClock = nullptr;

// What one source line has written in its current window.
struct Repeats
{
    qint64 windowStart = 0;
    int written = 0;
    qint64 suppressed = 0;
    QtMsgType type = QtDebugMsg;
    QByteArray file;
    QByteArray function;
    int line = 0;
    QString lastText;
    QHash<QString, qint64> kinds;
    qint64 uncountedKinds = 0;
};
QHash<QByteArray, Repeats> repeats;
int pendingSummaries = 0;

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

qint64 nowMs()
{
    if (logClock)
        return logClock();
    static QElapsedTimer steady;
    if (!steady.isValid())
        steady.start();
    return steady.elapsed();
}

// The source line of a message; without one (a build that drops message
// locations), the start of its text.
QByteArray sourceKey(const QMessageLogContext &context, const QString &text)
{
    if (context.file)
        return QByteArray(context.file) + ':' + QByteArray::number(context.line);
    return "text:" + text.left(40).toUtf8();
}

void rotateIfFull()
{
    if (limits.maxFileBytes <= 0 || logFile->size() <= limits.maxFileBytes)
        return;
    const QString path = logFile->fileName();
    const QString old = QFileInfo(path).absolutePath() + QLatin1Char('/') + OldLogFileName;
    logStream->flush();
    logFile->close();
    QFile::remove(old);
    // Should the move fail, the file starts again empty: the cap holds.
    const bool moved = QFile::rename(path, old);
    if (!logFile->open(QIODevice::WriteOnly | QIODevice::Text | (moved ? QIODevice::Append : QIODevice::Truncate))) {
        delete logStream;
        logStream = nullptr;
        return;
    }
    logStream->setDevice(logFile);
}

void writeLine(QtMsgType type, const QString &line)
{
    *logStream << line;
    logStream->flush();
    FILE *console = consoleFor(type);
    const QByteArray local = line.toLocal8Bit();
    std::fwrite(local.constData(), 1, size_t(local.size()), console);
    std::fflush(console);
    rotateIfFull();
}

// Null for a text without a head: such texts of one source line are one kind.
QString kindOf(const QString &text)
{
    const int end = text.indexOf(QLatin1String(": "));
    return end > 0 && end <= MaxKindLength ? text.left(end) : QString();
}

void countKind(Repeats &r, const QString &text)
{
    const QString kind = kindOf(text);
    auto it = r.kinds.find(kind);
    if (it != r.kinds.end())
        ++*it;
    else if (r.kinds.size() < MaxCountedKinds)
        r.kinds.insert(kind, 1);
    else
        ++r.uncountedKinds;
}

// "46 more messages like this were not written: OSC /orbel/slice1/gamma (30),
// OSC /orbel/slice2/gamma (10), OSC /orbel/slice3/gamma (4) and 2 of 2 other
// kinds; the last: <text>". One kind alone is told by its last text.
QString summaryText(const Repeats &r)
{
    QString text = QStringLiteral("%1 more messages like this were not written: ").arg(r.suppressed);
    if (r.kinds.size() <= 1 && r.uncountedKinds == 0)
        return text + r.lastText.left(SampleLength);
    QVector<QPair<qint64, QString>> counted;
    counted.reserve(r.kinds.size());
    for (auto it = r.kinds.cbegin(); it != r.kinds.cend(); ++it)
        counted.append({it.value(), it.key().isNull() ? QStringLiteral("others") : it.key()});
    std::sort(counted.begin(), counted.end(), [](const auto &a, const auto &b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    QStringList named;
    for (int i = 0; i < counted.size() && i < NamedKinds; ++i)
        named << QStringLiteral("%1 (%2)").arg(counted.at(i).second).arg(counted.at(i).first);
    qint64 others = r.uncountedKinds;
    for (int i = NamedKinds; i < counted.size(); ++i)
        others += counted.at(i).first;
    text += named.join(QLatin1String(", "));
    if (others > 0) {
        const int otherKinds = qMax(0, counted.size() - NamedKinds);
        text += r.uncountedKinds > 0 ? QStringLiteral(" and %1 of more than %2 other kinds").arg(others).arg(otherKinds)
                                     : QStringLiteral(" and %1 of %2 other kinds").arg(others).arg(otherKinds);
    }
    return text + QStringLiteral("; the last: ") + r.lastText.left(SampleLength);
}

void writeSummary(Repeats &r)
{
    const QMessageLogContext context(r.file.constData(), r.line, r.function.constData(), "default");
    const QString text = summaryText(r);
    writeLine(r.type, formatLogLine(r.type, context, text, QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz")),
                                    reinterpret_cast<quintptr>(QThread::currentThreadId())));
    r.suppressed = 0;
    r.lastText.clear();
    r.kinds.clear();
    r.uncountedKinds = 0;
    --pendingSummaries;
}

// Tells what was suppressed in windows that are over (all with everything).
void writeDueSummaries(qint64 now, bool everything)
{
    if (pendingSummaries == 0)
        return;
    for (Repeats &r : repeats) {
        if (r.suppressed > 0 && (everything || now - r.windowStart >= limits.windowMs) && logStream)
            writeSummary(r);
    }
}

void forgetQuietSources(qint64 now)
{
    if (repeats.size() <= MaxRememberedSources)
        return;
    for (auto it = repeats.begin(); it != repeats.end();) {
        if (it->suppressed == 0 && now - it->windowStart >= limits.windowMs)
            it = repeats.erase(it);
        else
            ++it;
    }
}

// Whether the message is one of the first of its source in the window.
bool admitted(const QMessageLogContext &context, QtMsgType type, const QString &text, qint64 now)
{
    const QByteArray key = sourceKey(context, text);
    auto it = repeats.find(key);
    if (it == repeats.end()) {
        forgetQuietSources(now);
        it = repeats.insert(key, Repeats());
        it->windowStart = now;
    } else if (now - it->windowStart >= limits.windowMs) {
        it->windowStart = now;
        it->written = 0;
    }
    if (it->written < limits.burst) {
        ++it->written;
        return true;
    }
    if (it->suppressed++ == 0) {
        ++pendingSummaries;
        it->type = type;
        it->file = context.file;
        it->function = context.function;
        it->line = context.line;
    }
    it->lastText = text;
    countKind(*it, text);
    return false;
}

} // namespace

void setLogLimits(const LogLimits &value)
{
    QMutexLocker lock(&logMutex);
    limits = value;
}

void setLogClock(LogClock clock)
{
    QMutexLocker lock(&logMutex);
    logClock = clock;
}

QString formatLogLine(QtMsgType type, const QMessageLogContext &context, const QString &text,
                      const QString &time, quintptr threadId)
{
    const QString prefix = QStringLiteral("0x") + QString::number(threadId, 16).rightJustified(8, QLatin1Char(' '))
                           + QLatin1Char('|') + QLatin1String(levelField(type));
    // Pieces are concatenated rather than passed through QString::arg so that
    // placeholders inside the message text stay literal.
    QString line = time + QLatin1Char(':') + prefix + QStringLiteral(": ") + text + QLatin1Char('\n');
    if (type != QtDebugMsg) {
        line += QString(23, QLatin1Char(' ')) + QStringLiteral("in (") + shownSourceFile(context.file) + QLatin1Char(':')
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
    const qint64 now = nowMs();
    writeDueSummaries(now, false);
    if (!logStream || (type != QtFatalMsg && !admitted(context, type, text, now)))
        return;
    writeLine(type, formatLogLine(type, context, text, QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz")),
                                  reinterpret_cast<quintptr>(QThread::currentThreadId())));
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
    logFile = new QFile(folder + QLatin1Char('/') + LogFileName);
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
        writeDueSummaries(nowMs(), true);
    if (logStream)
        logStream->flush();
    repeats.clear();
    pendingSummaries = 0;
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
