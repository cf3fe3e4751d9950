// The other side of the agent link for the two-process tests: it plays the
// plug-in (publishes agents in the agent table, receives the data channel,
// parses render-data packets with the test's own reader) and, for the
// opposite direction, a writer of the data channel. It links the shared
// library of the link alone, as the plug-in does.
//
//   agentpeer KEY
//
// Commands on standard input, one a line, each answered with one line:
//   publish ID NAME VX VY VLX VLY TW TH FW FH   "slot N" (-1: no slot)
//   close ID                                    "ok"
//   receive                                     "ok"; starts the reader
//   wait N        until N transfers have arrived: "got N LENGTH MD5" | "timeout"
//   count         as wait, at once
//   failed                                      "failed N" (failed transfers)
//   parse         the last transfer as a packet summary (one JSON line)
//   send SIZE SEED  starts the writer (once) and offers the pattern: "offered"
//   senddone                                    "done" | "busy"
//   segment NAME BYTES  opens a bare segment as the link's segments are
//                       opened: "created" | "attached" | "failed"
//   release     detaches the segment and deletes its object: "ok"
//   detach      detaches, keeping the segment object: "ok"
//   drop        deletes the (detached) segment object: "ok"
//   hold        takes the segment's lock and keeps it: "held" | "failed"
//   unhold      gives it back: "ok"
//   quit
// "ready" is written first.

#include "external/agentdescriptionserver.h"
#include "external/datastreamsupport.h"
#include "sharedmemory/sharedblock.h"
#include "packetparser.h"
#include "transferpattern.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonDocument>
#include <QMutex>
#include <QSharedMemory>
#include <QThread>
#include <QWaitCondition>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

namespace {

void answer(const QByteArray &line)
{
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

struct Received
{
    QMutex mutex;
    QWaitCondition arrived;
    QByteArray last;
    int count = 0;
    int failed = 0;
};

AgentInfo infoOf(const QStringList &words)
{
    AgentInfo info = AgentInfo::empty();
    info.setName(words.value(2));
    qint32 *fields[] = {&info.viewportX,    &info.viewportY,     &info.viewportLastX, &info.viewportLastY,
                        &info.textureWidth, &info.textureHeight, &info.frameWidth,    &info.frameHeight};
    for (int i = 0; i < 8; ++i)
        *fields[i] = words.value(3 + i).toInt();
    return info;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const QString key = QString::fromLocal8Bit(argv[1]);
    QHash<quint32, AgentDescriptionServer *> servers;
    std::unique_ptr<DataStreamSupport> reader;
    std::unique_ptr<DataStreamSupport> writer;
    Received received;
    std::unique_ptr<QSharedMemory> segment;
    std::unique_ptr<SharedLock> held;

    answer("ready");
    std::string input;
    while (std::getline(std::cin, input)) {
        const QStringList words = QString::fromStdString(input).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const QString command = words.value(0);
        static const QStringList onSegment = {QStringLiteral("release"), QStringLiteral("detach"),
                                              QStringLiteral("drop"), QStringLiteral("hold")};
        if (!segment && onSegment.contains(command)) {
            answer("failed");
            continue;
        }
        if (command == QLatin1String("publish")) {
            const quint32 id = words.value(1).toUInt();
            AgentDescriptionServer *&server = servers[id];
            if (!server)
                server = new AgentDescriptionServer(key, id);
            server->publish(infoOf(words));
            answer("slot " + QByteArray::number(server->ownSlot()));
        } else if (command == QLatin1String("close")) {
            delete servers.take(words.value(1).toUInt());
            answer("ok");
        } else if (command == QLatin1String("receive")) {
            reader = std::make_unique<DataStreamSupport>(key);
            QObject::connect(
                reader.get(), &DataStreamSupport::recievedData, reader.get(),
                [&received](const QByteArray &data) {
                    QMutexLocker lock(&received.mutex);
                    received.last = data;
                    ++received.count;
                    received.arrived.wakeAll();
                },
                Qt::DirectConnection);
            QObject::connect(
                reader.get(), &DataStreamSupport::readFailed, reader.get(),
                [&received] {
                    QMutexLocker lock(&received.mutex);
                    ++received.failed;
                },
                Qt::DirectConnection);
            reader->startReceiving();
            answer("ok");
        } else if (command == QLatin1String("wait")) {
            const int wanted = words.value(1).toInt();
            QMutexLocker lock(&received.mutex);
            QElapsedTimer clock;
            clock.start();
            while (received.count < wanted && clock.elapsed() < 60000)
                received.arrived.wait(&received.mutex, 1000);
            if (received.count < wanted)
                answer("timeout");
            else
                answer("got " + QByteArray::number(received.count) + ' ' + QByteArray::number(received.last.size()) +
                       ' ' + transferpattern::digest(received.last));
        } else if (command == QLatin1String("count")) {
            QMutexLocker lock(&received.mutex);
            answer("got " + QByteArray::number(received.count) + ' ' + QByteArray::number(received.last.size()) +
                   ' ' + transferpattern::digest(received.last));
        } else if (command == QLatin1String("failed")) {
            QMutexLocker lock(&received.mutex);
            answer("failed " + QByteArray::number(received.failed));
        } else if (command == QLatin1String("parse")) {
            QByteArray last;
            {
                QMutexLocker lock(&received.mutex);
                last = received.last;
            }
            answer(QJsonDocument(packetparser::summary(packetparser::parse(last))).toJson(QJsonDocument::Compact));
        } else if (command == QLatin1String("send")) {
            if (!writer) {
                writer = std::make_unique<DataStreamSupport>(key);
                writer->startSending();
            }
            writer->send(transferpattern::make(words.value(1).toInt(), words.value(2).toInt()));
            answer("offered");
        } else if (command == QLatin1String("senddone")) {
            QElapsedTimer clock;
            clock.start();
            while (writer && !writer->sendDone() && clock.elapsed() < 60000)
                QThread::msleep(5);
            answer(writer && writer->sendDone() ? "done" : "busy");
        } else if (command == QLatin1String("segment")) {
            segment = std::make_unique<QSharedMemory>(words.value(1));
            const sharedblock::Opened opened = sharedblock::attachOrCreate(*segment, words.value(2).toInt());
            answer(opened == sharedblock::Opened::Created    ? "created"
                   : opened == sharedblock::Opened::Attached ? "attached"
                                                             : "failed");
        } else if (command == QLatin1String("release")) {
            sharedblock::close(segment.release());
            answer("ok");
        } else if (command == QLatin1String("detach")) {
            sharedblock::detach(*segment);
            answer("ok");
        } else if (command == QLatin1String("drop")) {
            sharedblock::close(segment.release());
            answer("ok");
        } else if (command == QLatin1String("hold")) {
            held = std::make_unique<SharedLock>(*segment);
            answer(held->isLocked() ? "held" : "failed");
        } else if (command == QLatin1String("unhold")) {
            held.reset();
            answer("ok");
        } else if (command == QLatin1String("quit")) {
            break;
        } else {
            answer("unknown");
        }
    }
    qDeleteAll(servers);
    return 0;
}
