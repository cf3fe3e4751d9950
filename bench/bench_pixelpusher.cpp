// What a controller's sender spends building one frame: the bytes of 8
// strips of 480 pixels, every strip changed, with the output controller's
// correction chains (six tables composed into one look-up per channel),
// without correction, and with four channels per pixel; beside them the
// baselines of a hand-written loop that takes red, blue and green from
// each colour, and of a memcpy of as many bytes.
#include "pixMapDevices/correctionchain.h"
#include "pixMapDevices/lookuptable.h"
#include "pixMapDevices/pixelpusher/devices/pixelpusher/pixelpusher.h"
#include "pixMapDevices/pixelpusher/devices/pixelpusher/pusherstrip.h"
#include "pixMapDevices/pixelpusher/discovery/deviceheader.h"

#include <QRandomGenerator>
#include <QtEndian>

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int Strips = 8;
constexpr int Pixels = 480;

std::shared_ptr<PixelPusher> controller()
{
    QByteArray datagram = QByteArray::fromHex("0004a31b2cff7f000001020102000100030079000000");
    datagram.append(QByteArray(2, '\0'));
    QByteArray part(38, '\0');
    part[0] = char(Strips);
    part[1] = char(2);
    qToLittleEndian<quint16>(Pixels, part.data() + 2);
    std::unique_ptr<DeviceHeader> header = DeviceHeader::parse(datagram + part);
    const QByteArray remainder = header->packetRemainder;
    return PixelPusher::create(remainder, std::move(header));
}

QVector<QRgb> noise()
{
    QVector<QRgb> colours(Pixels);
    QRandomGenerator random(7);
    for (QRgb &c : colours)
        c = random.generate() | 0xFF000000u;
    return colours;
}

// The output controller's six tables per colour chain.
struct Tables
{
    Tables()
    {
        for (auto &t : tables)
            t = std::make_unique<LookupTable>(256);
        tables[0]->setLevel(240);
        tables[3]->setGamma(1.2);
        tables[5]->setGamma(0.9);
        QList<LookupTable *> list;
        for (auto &t : tables)
            list << t.get();
        red.setTables(list);
        green.setTables(list);
        blue.setTables(list);
        white.setTables(list.mid(0, 5));
    }
    std::unique_ptr<LookupTable> tables[6];
    CorrectionChain red, green, blue, white;
};

void buildFrame(benchmark::State &state, const PixelPusher &record, const QVector<QRgb> &colours)
{
    qint64 bytes = 0;
    for (auto _ : state) {
        for (int s = 0; s < Strips; ++s) {
            PusherStrip *strip = record.strip(s);
            strip->setPixels(colours);
            const QByteArray b = strip->toBytes();
            bytes += b.size();
            benchmark::DoNotOptimize(b.constData());
        }
    }
    state.SetBytesProcessed(bytes);
}

void BM_FrameCorrected(benchmark::State &state)
{
    const std::shared_ptr<PixelPusher> record = controller();
    Tables t;
    for (int s = 0; s < Strips; ++s)
        record->strip(s)->setCorrectionChains(t.red, t.green, t.blue, t.white);
    buildFrame(state, *record, noise());
}
BENCHMARK(BM_FrameCorrected);

void BM_FramePlain(benchmark::State &state)
{
    const std::shared_ptr<PixelPusher> record = controller();
    buildFrame(state, *record, noise());
}
BENCHMARK(BM_FramePlain);

void BM_FrameCorrectedRGBW(benchmark::State &state)
{
    const std::shared_ptr<PixelPusher> record = controller();
    Tables t;
    for (int s = 0; s < Strips; ++s) {
        record->strip(s)->setCorrectionChains(t.red, t.green, t.blue, t.white);
        record->strip(s)->setPixelType(PixelType(QStringLiteral("RGBW")));
    }
    buildFrame(state, *record, noise());
}
BENCHMARK(BM_FrameCorrectedRGBW);

// Baseline: the least a conversion does, three byte stores per colour.
void BM_BaselineHandLoop(benchmark::State &state)
{
    const QVector<QRgb> colours = noise();
    std::vector<unsigned char> out(size_t(Pixels) * 3);
    qint64 bytes = 0;
    for (auto _ : state) {
        for (int s = 0; s < Strips; ++s) {
            for (int i = 0; i < Pixels; ++i) {
                const QRgb c = colours.at(i);
                out[size_t(i) * 3] = static_cast<unsigned char>(qRed(c));
                out[size_t(i) * 3 + 1] = static_cast<unsigned char>(qBlue(c));
                out[size_t(i) * 3 + 2] = static_cast<unsigned char>(qGreen(c));
            }
            benchmark::DoNotOptimize(out.data());
            bytes += qint64(out.size());
        }
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_BaselineHandLoop);

// Baseline: copying a frame's bytes.
void BM_BaselineMemcpy(benchmark::State &state)
{
    const std::vector<unsigned char> in(size_t(Pixels) * 3, 0x55);
    std::vector<unsigned char> out(in.size());
    qint64 bytes = 0;
    for (auto _ : state) {
        for (int s = 0; s < Strips; ++s) {
            std::memcpy(out.data(), in.data(), in.size());
            benchmark::DoNotOptimize(out.data());
            bytes += qint64(out.size());
        }
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_BaselineMemcpy);

} // namespace

BENCHMARK_MAIN();
