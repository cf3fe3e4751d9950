// Arbitrary text as a text FBX file for the check of its embedded images:
// fed whole or in two pieces cut anywhere, the verdict is the same.
#include "embeddedcontentcheck.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *text = reinterpret_cast<const char *>(data);
    meshgate::EmbeddedContentCheck whole;
    const bool sound = whole.feed(text, size);

    const size_t cut = size == 0 ? 0 : size_t(data[0]) * size / 256;
    meshgate::EmbeddedContentCheck pieces;
    const bool soundInPieces = pieces.feed(text, cut) && pieces.feed(text + cut, size - cut);
    if (sound != soundInPieces || whole.why() != pieces.why())
        std::abort();
    return 0;
}
