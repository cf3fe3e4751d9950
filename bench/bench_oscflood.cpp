// The editor program under a flood of valid OSC messages on 127.0.0.1:7555:
// for 10 k, 100 k and 180 k messages a second, the editor is started with a
// new project, its resident memory read, the flood sent for
// ORBEL_FLOOD_SECONDS (60 by default) and the memory read again; then, with
// the flood still going, the time until a probe message is handled (one
// whose handling on the GUI thread writes a log line: a refused mesh
// quality) and the time SIGTERM takes to end the process. The baseline is
// the same editor without a flood, measured the same way in the same run.
// The flood goes to the loopback address only; run the benchmark in a
// network namespace of its own (/work/wt/netns.sh or `unshare -n`) and
// under an X server. ORBEL_FLOOD_EDITOR names another build of the editor
// to start, so two builds can be set side by side.
#include "floodrun.h"
#include "osc/oscmessage.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace floodbench;

namespace {

constexpr quint16 OscPort = 7555;
const QByteArray OscListening = "OSC listening is started on";

// Valid messages that a show's controller sends: the output corners and the
// opacity of slice 1, at values that change with every message.
std::vector<QByteArray> floodMessages()
{
    const char *const addresses[] = {
        "/orbel/slice1/output/topleft/x",     "/orbel/slice1/output/topleft/y",
        "/orbel/slice1/output/topright/x",    "/orbel/slice1/output/topright/y",
        "/orbel/slice1/output/bottomright/x", "/orbel/slice1/output/bottomright/y",
        "/orbel/slice1/output/bottomleft/x",  "/orbel/slice1/output/bottomleft/y",
        "/orbel/slice1/opacity"};
    std::vector<QByteArray> messages;
    for (int i = 0; i < 1024; ++i) {
        const float value = float((i * 37) % 101) / 100.0f;
        messages.push_back(OSCMessage(QLatin1String(addresses[i % 9]), {value}).encoded());
    }
    return messages;
}

// Sends the messages round and round to 127.0.0.1 at the rate, until told
// to stop.
void sendMessages(int perSecond, const std::atomic<bool> &running, std::atomic<qint64> &sent)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in target {};
    target.sin_family = AF_INET;
    target.sin_port = htons(OscPort);
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const std::vector<QByteArray> messages = floodMessages();
    const auto start = std::chrono::steady_clock::now();
    size_t next = 0;
    while (running) {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const qint64 owed = qint64(seconds * perSecond);
        if (sent >= owed) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            continue;
        }
        for (; sent < owed && running; ++sent) {
            const QByteArray &bytes = messages[next++ % messages.size()];
            ::sendto(fd, bytes.constData(), size_t(bytes.size()), 0, reinterpret_cast<sockaddr *>(&target),
                     sizeof target);
        }
    }
    ::close(fd);
}

// Sends a probe every 100 ms until the editor has handled one; the
// milliseconds from the first, or -1 past the limit.
double probeMs(EditorRun &run, int limitMs)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in target {};
    target.sin_family = AF_INET;
    target.sin_port = htons(OscPort);
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QElapsedTimer clock;
    clock.start();
    double seen = -1;
    for (int n = 0; clock.elapsed() < limitMs && seen < 0; ++n) {
        const QByteArray tag = "probe-" + QByteArray::number(n);
        const QByteArray bytes = OSCMessage(QStringLiteral("/orbel/slice1/quality"), {QString::fromLatin1(tag)}).encoded();
        ::sendto(fd, bytes.constData(), size_t(bytes.size()), 0, reinterpret_cast<sockaddr *>(&target), sizeof target);
        // Any probe sent so far counts: the first that gets through.
        for (int wait = 0; wait < 5 && seen < 0; ++wait) {
            if (run.waitFor("\"probe-", 20))
                seen = double(clock.nsecsElapsed()) / 1e6;
        }
    }
    ::close(fd);
    return seen;
}

void BM_OscFlood(benchmark::State &state)
{
    const int perSecond = int(state.range(0));
    const int floodSeconds = secondsFromEnvironment("ORBEL_FLOOD_SECONDS", 60);
    const int probeLimitMs = 1000 * secondsFromEnvironment("ORBEL_FLOOD_PROBE_LIMIT_SECONDS", 300);
    const int termLimitMs = 1000 * secondsFromEnvironment("ORBEL_FLOOD_TERM_LIMIT_SECONDS", 120);
    for (auto _ : state) {
        QTemporaryDir folder;
        EditorRun run(folder.path(), folder.filePath(QStringLiteral("absent.orb")));
        if (!run.waitFor(StartComplete, StartTimeoutMs) || !run.waitFor(OscListening, StartTimeoutMs)) {
            state.SkipWithError("the editor did not start");
            return;
        }
        const double before = residentMegabytes(run.pid());
        Flooder flood(perSecond, sendMessages);
        QThread::sleep(ulong(floodSeconds));
        const double after = residentMegabytes(run.pid());
        const double sentPerSecond = double(flood.sent()) / floodSeconds;
        const double probe = probeMs(run, probeLimitMs);
        const double term = run.terminate(termLimitMs);
        flood.stop();
        state.SetIterationTime(probe < 0 ? probeLimitMs / 1000.0 : probe / 1000.0);
        state.counters["rss_before_mb"] = before;
        state.counters["rss_after_mb"] = after;
        state.counters["sent_per_s"] = sentPerSecond;
        state.counters["probe_ms"] = probe;
        state.counters["sigterm_ms"] = term;
    }
}

} // namespace

// Rate 0: the baseline, the editor left alone for the same time.
BENCHMARK(BM_OscFlood)->Arg(0)->Arg(10000)->Arg(100000)->Arg(180000)->UseManualTime()->Iterations(1)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
