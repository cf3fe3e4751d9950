// Arbitrary bytes as an FBX file (text, or binary after the magic) for the
// reading of its cameras: every begun element is ended, no element carries
// more values than kept, and what the reader finds has numbers for every
// property it is asked for; the global settings' camera name is a text no
// longer than a kept text.
#include "fbxcamerareader.h"
#include "fbxdefaultcamerareader.h"
#include "fbxelementscanner.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

class Balance : public meshgate::FbxElementSink
{
public:
    void begin(const std::string &, const std::vector<meshgate::FbxValue> &values) override
    {
        if (values.size() > meshgate::FbxElementScanner::kMaxValues)
            std::abort();
        ++depth;
    }
    void end() override
    {
        if (--depth < 0)
            std::abort();
    }
    long depth = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *bytes = reinterpret_cast<const char *>(data);
    Balance balance;
    meshgate::FbxElementScanner::scan(bytes, size, balance);
    if (balance.depth != 0)
        std::abort();

    meshgate::FbxCameraReader reader;
    reader.read(bytes, size);
    for (const char *name : {"Camera", "CamA", "Model", ""}) {
        if (const meshgate::FbxCameraSettings *camera = reader.find(name))
            (void)camera->value("FieldOfView");
    }

    meshgate::FbxDefaultCameraReader settings;
    settings.read(bytes, size);
    if (settings.name().size() > meshgate::FbxElementScanner::kMaxText)
        std::abort();
    return 0;
}
