/*
 * Recognises image files by their first bytes. kind compares the data with fixed signatures in
 * turn; Targa has none, so its header fields are checked only when the name or hint ends in tga.
 * isImage confirms a regular file twice, reads up to 18 bytes and passes them with the path to
 * kind, so the extension matters only for Targa.
 */
#include "imagefile.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace meshgate {

namespace {

// The size of a Targa header and the number of bytes isImage reads.
constexpr std::size_t kHeaderBytes = 18;

bool startsWith(const uint8_t *data, std::size_t size, const char *magic, std::size_t length)
{
    return size >= length && std::memcmp(data, magic, length) == 0;
}

bool endsWithTga(const std::string &name)
{
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    // Matches a bare hint "tga" or a name ending in ".tga" in any case: "Wood.TGA" passes, "mytga"
    // does not.
    return lower == "tga" || (lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".tga") == 0);
}

bool targaHeader(const uint8_t *d, std::size_t size)
{
    if (size < kHeaderBytes)
        return false;
    const uint8_t colourMapType = d[1];
    const uint8_t imageType = d[2];
    const uint8_t bits = d[16];
    const bool typeKnown = imageType == 1 || imageType == 2 || imageType == 3 || imageType == 9
        || imageType == 10 || imageType == 11;
    const bool bitsKnown = bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32;
    // Little-endian 16-bit fields: bytes 0x00, 0x02 give a width of 512. A zero width or height
    // refuses the file.
    const unsigned width = d[12] | (d[13] << 8);
    const unsigned height = d[14] | (d[15] << 8);
    return colourMapType <= 1 && typeKnown && bitsKnown && width > 0 && height > 0;
}

} // namespace

const char *ImageFile::kind(const uint8_t *data, std::size_t size, const std::string &nameOrHint)
{
    // Signatures come before the Targa test, so a .tga file that begins with another signature is
    // reported as that kind. The answer is a string literal and is never freed.
    if (startsWith(data, size, "\x89PNG\r\n\x1a\n", 8))
        return "png";
    if (startsWith(data, size, "\xff\xd8\xff", 3))
        return "jpg";
    if (startsWith(data, size, "GIF87a", 6) || startsWith(data, size, "GIF89a", 6))
        return "gif";
    if (startsWith(data, size, "BM", 2) && size >= 26)
        return "bmp";
    if (startsWith(data, size, "II*\0", 4) || startsWith(data, size, "MM\0*", 4))
        return "tif";
    if (startsWith(data, size, "DDS ", 4))
        return "dds";
    if (startsWith(data, size, "8BPS", 4))
        return "psd";
    if (size >= 12 && startsWith(data, size, "RIFF", 4) && std::memcmp(data + 8, "WEBP", 4) == 0)
        return "webp";
    if (endsWithTga(nameOrHint) && targaHeader(data, size))
        return "tga";
    return nullptr;
}

bool ImageFile::isImage(const std::string &path)
{
    // Devices are never opened (opening some has effects of its own); the
    // open is non-blocking and checked again, in case the name was swapped
    // for a pipe in between.
    struct stat info;
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool image = false;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        uint8_t header[kHeaderBytes];
        const ssize_t got = ::read(fd, header, sizeof header);
        // A short read is judged on the bytes that arrived. A result of 0 or -1 (an empty file or
        // a read error) is no image.
        image = got > 0 && kind(header, std::size_t(got), path) != nullptr;
    }
    ::close(fd);
    return image;
}

} // namespace meshgate
