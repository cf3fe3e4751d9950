#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace meshgate {

// Texture names come from the model file: they may name anything on the
// disk. A name is taken only when it is a regular file whose first bytes
// are those of an image.
class ImageFile
{
public:
    // The usual extension of the image kind that the bytes begin with, or
    // null when they are no image. Targa files have no signature: their
    // header is checked when the name (or the format hint) says "tga".
    static const char *kind(const uint8_t *data, std::size_t size, const std::string &nameOrHint);

    // True when path is a regular file that can be read and holds an image.
    static bool isImage(const std::string &path);
};

} // namespace meshgate
