// The editor program with a project whose pixel mapping has a Pixel Pusher
// controller with three strips and whose pixel output is on (the
// pixel-mapping window shows the controllers' panel), under a flood of
// valid LED-controller announcements, each with a MAC of its own, on
// 127.0.0.1:7331: resident memory before the flood, 5 s, 30 s, 1 min,
// 3 min and 5 min into it, and 20 s after it, with the bytes the editor
// logged meanwhile. The registry is full within the first moment; made-up
// controllers expire after 20 s and others take their place, so what is
// added after 30 s is what the editor keeps per churn of the table or per
// refused announcement (bytes_per_announcement). The baseline is the same
// editor with its table full and no flood: 128 controllers of fixed MACs
// announcing themselves twice a second each, measured the same way in the
// same run.
//
// ORBEL_FLOOD_SECONDS sets the flood's length (300 by default), the
// figures past it are left out; ORBEL_FLOOD_EDITOR another build of the
// editor to start, so two builds can be set side by side;
// ORBEL_FLOOD_OUTPUT a folder that keeps what each run logged. The flood
// goes to the loopback address only; run the benchmark in a network
// namespace of its own and under an X server.
#include "floodrun.h"
#include "destinations/areadestination.h"
#include "pixMapDevices/pixeldevicecontroller.h"
#include "pixMapDevices/pixelmappingblock.h"
#include "pixMapDevices/pixelpusherdevicescontroller.h"
#include "project.h"
#include "sources/sourcesfactory.h"
#include "utils/workcontext.h"

#include <QApplication>
#include <QDataStream>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

using namespace floodbench;

namespace {

constexpr quint16 DiscoveryPort = 7331;
constexpr int Strips = 3;
constexpr int PixelsPerStrip = 170;

// A project of one slice whose pixel mapping holds the Pixel Pusher
// controller with the settings of one device of three strips, saved with
// the pixel output on.
bool writeProject(const QString &path)
{
    QByteArray block;
    {
        QDataStream out(&block, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_3);
        out << PixelMappingBlock::Version << qint32(0) << qint32(1) << qint32(PixelDeviceController::PixelPusherType);
        out << false << false << qint32(255) << 1.0 << 1.0 << 1.0 << 1.0 << qint32(1);
        out << qint32(PixelPusherDevicesController::deviceKey(QStringLiteral("00-04-a3-1b-2c-ff"))) << qint32(255)
            << qint32(Strips);
        for (int i = 0; i < Strips; ++i)
            out << qint32(255) << 1.0 << qint32(PixelsPerStrip) << qint32(0);
    }
    WorkContext context;
    Project project(&context, QString());
    context.project = &project;
    SourcesFactory sources(&context, nullptr);
    context.sources = &sources;
    project.newGrid(1, 1, 0);
    project.properties.insert(PixelMappingBlock::Key, block);
    QByteArray outputs;
    {
        QDataStream out(&outputs, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_3);
        out << qint32(1) << qint32(AreaDestination::Pixel);
    }
    project.properties.insert(QStringLiteral("SLAVEDST"), outputs);
    QFile file(path);
    const bool saved = project.saveProject(&file, false);
    project.clear();
    context.project = nullptr;
    context.sources = nullptr;
    return saved;
}

void put16(QByteArray &out, int v)
{
    out.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF));
}

void put32(QByteArray &out, qint64 v)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
}

// A controller's announcement from 127.0.0.1 (the editor believes one only
// from the address it names); the MAC goes into its first six bytes.
QByteArray announcement()
{
    QByteArray d(6, 0);
    d.append(char(127)).append(char(0)).append(char(0)).append(char(1));
    d.append(char(2)).append(char(1)); // the controllers' device type, protocol version
    put16(d, 2);                       // vendor
    put16(d, 1);                       // product
    put16(d, 1);                       // hardware revision
    put16(d, 121);                     // software revision
    put32(d, 100000000);               // link speed
    d.append(char(Strips)).append(char(2));
    put16(d, PixelsPerStrip);
    put32(d, 0); // update period
    put32(d, 0); // power total
    put32(d, 0); // delta sequence
    put32(d, 1); // controller ordinal
    put32(d, 1); // group ordinal
    put16(d, 0); // Art-Net universe
    put16(d, 0); // Art-Net channel
    put16(d, 9897);
    d.append(QByteArray(8, 0));
    return d;
}

// Sends announcements to 127.0.0.1 at the rate, in batches, until told to
// stop: of `controllers` fixed MACs in turn, or with random MACs for 0.
void sendAnnouncements(int perSecond, int controllers, const std::atomic<bool> &running, std::atomic<qint64> &sent)
{
    constexpr int Batch = 64;
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in target {};
    target.sin_family = AF_INET;
    target.sin_port = htons(DiscoveryPort);
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::vector<QByteArray> datagrams(Batch, announcement());
    std::vector<iovec> io(Batch);
    std::vector<mmsghdr> messages(Batch);
    for (int i = 0; i < Batch; ++i) {
        io[size_t(i)] = {datagrams[size_t(i)].data(), size_t(datagrams[size_t(i)].size())};
        messages[size_t(i)] = {};
        messages[size_t(i)].msg_hdr.msg_name = &target;
        messages[size_t(i)].msg_hdr.msg_namelen = sizeof target;
        messages[size_t(i)].msg_hdr.msg_iov = &io[size_t(i)];
        messages[size_t(i)].msg_hdr.msg_iovlen = 1;
    }
    std::mt19937_64 random(7);
    quint64 next = 0;
    const auto start = std::chrono::steady_clock::now();
    while (running) {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const qint64 owed = qint64(seconds * perSecond) - sent;
        if (owed <= 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
            continue;
        }
        const int count = int(qMin<qint64>(Batch, owed));
        for (int i = 0; i < count; ++i) {
            quint64 mac = controllers > 0 ? 0x0a0000000000ULL + next++ % quint64(controllers) : random();
            char *bytes = datagrams[size_t(i)].data();
            for (int b = 5; b >= 0; --b, mac >>= 8)
                bytes[b] = char(mac & 0xFF);
            // A locally administered unicast address.
            bytes[0] = char((bytes[0] & 0xFC) | 0x02);
        }
        const int done = ::sendmmsg(fd, messages.data(), unsigned(count), 0);
        if (done > 0)
            sent += done;
    }
    ::close(fd);
}

// Sleeps until `seconds` after the start of the clock.
void sleepUntil(const QElapsedTimer &clock, int seconds)
{
    const qint64 left = qint64(seconds) * 1000 - clock.elapsed();
    if (left > 0)
        QThread::msleep(ulong(left));
}

// Seconds into the flood at which resident memory is read.
constexpr int Checkpoints[] = {5, 30, 60, 180, 300};

void BM_PusherFlood(benchmark::State &state)
{
    const int perSecond = int(state.range(0));
    const int controllers = int(state.range(1));
    const int floodSeconds = secondsFromEnvironment("ORBEL_FLOOD_SECONDS", 300);
    for (auto _ : state) {
        QTemporaryDir folder;
        const QString project = folder.filePath(QStringLiteral("pushers.orb"));
        if (!writeProject(project)) {
            state.SkipWithError("the project was not written");
            return;
        }
        EditorRun run(folder.path(), project);
        if (!run.waitFor(StartComplete, StartTimeoutMs)) {
            state.SkipWithError("the editor did not start");
            return;
        }
        // The controller listens once the pixel mapping has read the block,
        // 400 ms after the load.
        QThread::sleep(3);
        const double before = residentMegabytes(run.pid());
        const qint64 loggedBefore = run.loggedBytes();
        QElapsedTimer clock;
        clock.start();
        Flooder flood(perSecond, [controllers](int rate, const std::atomic<bool> &running, std::atomic<qint64> &sent) {
            sendAnnouncements(rate, controllers, running, sent);
        });
        double at30 = 0;
        qint64 sentAt30 = 0;
        for (const int seconds : Checkpoints) {
            if (seconds > floodSeconds)
                break;
            sleepUntil(clock, seconds);
            const double rss = residentMegabytes(run.pid());
            state.counters[QStringLiteral("rss_%1s_mb").arg(seconds).toStdString()] = rss;
            if (seconds == 30) {
                at30 = rss;
                sentAt30 = flood.sent();
            }
        }
        sleepUntil(clock, floodSeconds);
        const double atEnd = residentMegabytes(run.pid());
        const qint64 loggedAtEnd = run.loggedBytes();
        flood.stop();
        const qint64 sent = flood.sent();
        sleepUntil(clock, floodSeconds + 20);
        const double after = residentMegabytes(run.pid());
        run.keepOutput(QStringLiteral("pusherflood-%1-%2.txt").arg(perSecond).arg(controllers));
        state.SetIterationTime(double(clock.elapsed()) / 1000.0);
        state.counters["rss_before_mb"] = before;
        state.counters["rss_end_mb"] = atEnd;
        state.counters["rss_20s_after_mb"] = after;
        state.counters["sent_per_s"] = double(sent) / floodSeconds;
        state.counters["logged_kb"] = double(loggedAtEnd - loggedBefore) / 1024.0;
        state.counters["logged_kb_20s_after"] = double(run.loggedBytes() - loggedAtEnd) / 1024.0;
        state.counters["bytes_per_announcement"] =
            sentAt30 > 0 && sent > sentAt30 ? (atEnd - at30) * 1024.0 * 1024.0 / double(sent - sentAt30) : 0.0;
    }
}

} // namespace

// Arguments: announcements a second, and the controllers they name (0: a
// random MAC each). The baseline first: the table full, no flood.
BENCHMARK(BM_PusherFlood)
    ->ArgNames({"rate", "controllers"})
    ->Args({256, 128})
    ->Args({600000, 0})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
