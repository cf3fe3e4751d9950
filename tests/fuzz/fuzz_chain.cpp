// Saved processor chains come from project files and undo snapshots: any
// bytes must leave the chain consistent and never crash or run away.

#include "processors/computer.h"
#include "processors/parameter.h"

#include <QGuiApplication>

#include <cstdint>

namespace {

class FuzzProcessor : public Processor
{
public:
    FuzzProcessor(const QString &typeId, int order, int values) : Processor(typeId, typeId, order)
    {
        for (int i = 0; i < values; ++i)
            parameters.append(new Parameter(QStringLiteral("v%1").arg(i), Parameter::TYPE_DOUBLE, true, 0.0, nullptr));
    }
    void update() override {}
    void afterUpdate() override {}
    void apply(GridPoints &) override {}
    Processor *clone() override
    {
        auto *copy = new FuzzProcessor(typeId, order, parameters.size());
        copy->copyValuesFrom(*this);
        return copy;
    }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // Values may be pictures, which need the GUI application to load.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    Computer::registerProcessor(new FuzzProcessor(QStringLiteral("PERSPCORR"), 1, 3));
    Computer::registerProcessor(new FuzzProcessor(QStringLiteral("WARPRROCESSOR"), 500, 2));
    Computer::registerProcessor(new FuzzProcessor(QStringLiteral("BLENDPROC"), 1000, 5));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_3);
    Computer chain;
    chain.restoreData(in, 0x20102);
    if (chain.orderedProcessors.size() != chain.processors.size())
        __builtin_trap();
    // What was restored saves again and reads back to the same chain.
    QByteArray again;
    {
        QDataStream out(&again, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_3);
        chain.save(out);
    }
    Computer copy;
    QDataStream back(again);
    back.setVersion(QDataStream::Qt_5_3);
    if (!copy.restoreData(back, 0x20102) || copy.processors.size() != chain.processors.size())
        __builtin_trap();
    copy.clear();
    chain.clear();
    return 0;
}
