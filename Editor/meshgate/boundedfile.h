#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace meshgate {

// The whole of a file into memory, when it holds at least one byte and no
// more than maxSize: a scene file names its own size, and a reader must not
// size its memory from a file it has not yet judged.
bool readBoundedFile(const std::string &fileName, std::size_t maxSize, std::vector<char> &data);

} // namespace meshgate
