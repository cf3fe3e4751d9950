/*
 * Reads a whole file into memory after judging its size against a bound.
 */
#include "boundedfile.h"

#include <cstdint>
#include <fstream>

namespace meshgate {

bool readBoundedFile(const std::string &fileName, std::size_t maxSize, std::vector<char> &data)
{
    std::ifstream in(fileName, std::ios::binary | std::ios::ate);
    if (!in)
        return false;
    const std::streamoff size = in.tellg();
    // Empty, unmeasurable (tellg gives -1) or oversized files are refused before allocating.
    if (size <= 0 || std::uint64_t(size) > maxSize)
        return false;
    data.resize(static_cast<std::size_t>(size));
    in.seekg(0);
    return bool(in.read(data.data(), size));
}

} // namespace meshgate
