// The following machine of the LAN sync tests, as a process of its own: a
// sync controller that follows and a transport that plays what it is told
// through the real player. It tells on standard output what it did, one line
// each, and answers "time" on standard input with its play time beside the
// machine's monotonic clock, so that the test can set it against the
// leader's time at the same moment. Warnings go to standard error.
//
//   syncfollower SYNC_PORT ANSWER_PORT [ACCEPTED_MASTER]
#include "osc/synclancontroller.h"
#include "player/syncplayer.h"
#include "player/synctransport.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

namespace {

void say(const QString &line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    // The controller's debug lines come 200 times a second: only warnings
    // (refused datagrams and commands) reach standard error.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type != QtDebugMsg && type != QtInfoMsg)
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 3) {
        std::fputs("usage: syncfollower SYNC_PORT ANSWER_PORT [ACCEPTED_MASTER]\n", stderr);
        return 2;
    }
    SyncLanSettings settings;
    settings.syncPort = quint16(arguments.at(1).toUInt());
    settings.answerPort = quint16(arguments.at(2).toUInt());
    if (arguments.size() > 3)
        settings.acceptedMaster = QHostAddress(arguments.at(3));

    SyncLanController controller;
    controller.setSettings(settings);
    SyncTransport transport(&controller);
    QObject::connect(&transport, &SyncTransport::opened, [](const QString &path) { say("opened " + path); });
    QObject::connect(&transport, &SyncTransport::openFailed, [](const QString &path) { say("openfailed " + path); });
    QObject::connect(&transport, &SyncTransport::started, [] { say("start"); });
    QObject::connect(&transport, &SyncTransport::paused, [] { say("pause"); });
    QObject::connect(&transport, &SyncTransport::sought, [](qint64 time) { say("seek " + QString::number(time)); });
    QObject::connect(&transport, &SyncTransport::nextRequested, [] { say("next"); });
    QObject::connect(&transport, &SyncTransport::prevRequested, [] { say("prev"); });

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char line[64];
        const ssize_t size = ::read(STDIN_FILENO, line, sizeof line - 1);
        if (size <= 0) {
            app.quit();
            return;
        }
        if (QByteArray(line, int(size)).startsWith("time")) {
            SyncPlayer *player = transport.player();
            const qint64 time = player ? player->time() : -1;
            say(QStringLiteral("time %1 %2 %3 %4")
                    .arg(time)
                    .arg(SyncLanController::clockMs())
                    .arg(controller.ts.load())
                    .arg(player && player->isPlaying() ? 1 : 0));
        }
    });

    controller.startSync(false);
    say("ready " + controller.uuid().toString());
    return app.exec();
}
