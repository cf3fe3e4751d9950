// Arbitrary text as a COLLADA file for the reading of its cameras' optics:
// whatever the document, reading ends, and a camera found for a node has
// optics to read.
#include "colladacamerareader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    meshgate::ColladaCameraReader reader;
    reader.read(reinterpret_cast<const char *>(data), size);
    for (const char *node : {"Camera", "A", "B", ""}) {
        if (const meshgate::ColladaOptics *optics = reader.find(node))
            (void)(optics->x + optics->y + optics->aspectRatio + optics->zNear + optics->zFar);
    }
    return 0;
}
