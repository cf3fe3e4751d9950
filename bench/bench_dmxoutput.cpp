// What the DMX output costs per frame with 64 Art-Net universes of 170 RGB
// pixels each (510 channels): the controller's conversion of the sampled
// colours through the holders' correction chains alone (into an interface
// that drops the bytes), then conversion and sending as ArtDmx over UDP on
// the loopback (16 local addresses, four universes each). Beside them, in
// the same run: a memcpy of the same channel bytes, and sendto of 64
// ready-made ArtDmx packets of the same size (the wire's own cost).
#include "artnet/artnetnode.h"
#include "pixMapDevices/DMXDevices/artnetdmxdevice.h"
#include "pixMapDevices/DMXDevices/usbdevicesmanager.h"
#include "pixMapDevices/dmxdevicebase.h"
#include "pixMapDevices/dmxdevicecontroller.h"
#include "pixMapDevices/dmxdeviceholder.h"
#include "project.h"
#include "utils/workcontext.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// 170 RGB pixels make 510 channels, within the 512 of a DMX universe.
constexpr int Universes = 64;
constexpr int Pixels = 170;

// Discards what it is sent; DoNotOptimize keeps the call from being dropped, so the first
// benchmark times the controller's conversion alone.
class DroppingDevice : public DMXDeviceBase
{
public:
    using DMXDeviceBase::DMXDeviceBase;
    QWidget *settingsWidget() override { return nullptr; }
    void sendDMX(int start, const QVector<unsigned char> &data) override
    {
        benchmark::DoNotOptimize(start);
        benchmark::DoNotOptimize(data.constData());
    }
    QString title() const override { return QStringLiteral("drop"); }
    QString description() const override { return title(); }
};

QVector<QRgb> noiseColours()
{
    // A fixed seed gives the same colours on every run; the top byte is forced to full alpha.
    QRandomGenerator random(7);
    QVector<QRgb> colours(Pixels);
    for (QRgb &c : colours)
        c = random.generate() | 0xFF000000u;
    return colours;
}

struct Setup
{
    explicit Setup(bool artNet)
        : project(&context, QString())
        , controller((context.project = &project, &context))
    {
        panel.reset(controller.initUI());
        for (int u = 0; u < Universes; ++u) {
            DMXDeviceHolder *holder;
            if (artNet) {
                auto *device = new ArtNetDMXDevice(&context);
                holder = new DMXDeviceHolder(&context, device);
                holder->deviceSelectable = false;
                controller.addHolder(holder);
                // Universe u goes to subnet u % 4 and universe u / 4 on loopback address u / 4; u
                // = 13 gives subnet 1, universe 3 and 127.0.0.4.
                device->subnetChanged(u % 4);
                device->universeChanged(u / 4 % 16);
                // Four universes on each of 16 loopback addresses.
                ArtNETNodesManager_rebind(device, u / 4);
            } else {
                holder = new DMXDeviceHolder(&context, new DroppingDevice(&context));
                controller.addHolder(holder);
            }
            // Gamma and log correction give every holder a correction chain for each pixel to pass
            // through.
            holder->setGamma(2.2, false);
            holder->setLogCorrection(true);
            // Each element maps pixels 0 to 169 of the holder's first fixture.
            PixelMappingElement element = holder->makeElement(holder->fixtures.firstKey());
            element.controller = &controller;
            for (int i = 0; i < Pixels; ++i)
                element.pixels.append(i);
            elements.append(element);
        }
    }
    // Sets a device's address by writing a settings block in the shape load() reads and loading it
    // back: the device id, a 1, the loopback address offset by address, an empty host address, the
    // Art-Net port 6454, then the subnet and universe already set.
    static void ArtNETNodesManager_rebind(ArtNetDMXDevice *device, int address)
    {
        QByteArray block;
        {
            QDataStream out(&block, QIODevice::WriteOnly);
            // The same stream version on both sides so the block is read as it was written.
            out.setVersion(QDataStream::Qt_5_3);
            out << qint32(device->id) << qint32(1) << QHostAddress(quint32(0x7F000001 + address)) << QHostAddress()
                << qint32(6454) << qint32(device->subnet()) << qint32(device->universe());
        }
        QDataStream in(block);
        in.setVersion(QDataStream::Qt_5_3);
        device->load(in, 0x20102);
    }

    WorkContext context;
    Project project;
    DMXDeviceController controller;
    std::unique_ptr<QWidget> panel;
    QVector<PixelMappingElement> elements;
};

void BM_Convert64Universes(benchmark::State &state)
{
    Setup setup(false);
    const QVector<QRgb> colours = noiseColours();
    for (auto _ : state) {
        for (const PixelMappingElement &e : qAsConst(setup.elements))
            setup.controller.sendPixels(colours, e);
    }
    // One item per universe converted, so both conversion benchmarks report per-universe cost.
    state.SetItemsProcessed(state.iterations() * Universes);
}
BENCHMARK(BM_Convert64Universes)->Unit(benchmark::kMicrosecond);

void BM_ConvertAndSend64ArtNetUniverses(benchmark::State &state)
{
    Setup setup(true);
    const QVector<QRgb> colours = noiseColours();
    for (auto _ : state) {
        for (const PixelMappingElement &e : qAsConst(setup.elements))
            setup.controller.sendPixels(colours, e);
    }
    state.SetItemsProcessed(state.iterations() * Universes);
}
BENCHMARK(BM_ConvertAndSend64ArtNetUniverses)->Unit(benchmark::kMicrosecond);

void BM_Baseline_Memcpy64Universes(benchmark::State &state)
{
    // The target holds 64 universes back to back; each iteration copies the same 510 bytes into
    // every slot.
    std::vector<unsigned char> source(Pixels * 3, 0x5A), target(Universes * Pixels * 3);
    for (auto _ : state) {
        for (int u = 0; u < Universes; ++u)
            std::memcpy(target.data() + u * Pixels * 3, source.data(), source.size());
        benchmark::DoNotOptimize(target.data());
    }
    state.SetItemsProcessed(state.iterations() * Universes);
}
BENCHMARK(BM_Baseline_Memcpy64Universes)->Unit(benchmark::kMicrosecond);

void BM_Baseline_Sendto64Packets(benchmark::State &state)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    std::vector<unsigned char> channels(Pixels * 3, 0x5A);
    // The packet is built once outside the loop, so only the sends are timed.
    const QByteArray packet = ArtNetNode::artDmxPacket(1, 0, 0, 0, channels.data(), int(channels.size()));
    sockaddr_in to;
    std::memset(&to, 0, sizeof to);
    to.sin_family = AF_INET;
    to.sin_port = htons(ArtNetNode::UdpPort);
    for (auto _ : state) {
        for (int u = 0; u < Universes; ++u) {
            // The same spread as Setup: four universes on each of 16 loopback addresses.
            to.sin_addr.s_addr = htonl(0x7F000001 + u / 4);
            ::sendto(fd, packet.constData(), size_t(packet.size()), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
        }
    }
    ::close(fd);
    state.SetItemsProcessed(state.iterations() * Universes);
}
BENCHMARK(BM_Baseline_Sendto64Packets)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Debug logging is switched off so log output does not enter the timings.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    QApplication app(argc, argv);
    // An adapter source returning no adapters and USB backend factories returning null are
    // installed before any Setup is built.
    ArtNetNode::setAdapterSource([] { return QList<ArtNetAdapter>(); });
    UsbDevicesManager::setBackendFactories([] { return nullptr; }, [] { return nullptr; });
    benchmark::Initialize(&argc, argv);
    // An unknown argument ends the program with status 1 before any benchmark runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
