/*
 * Finds the image files of a model's textures and writes embedded images out beside the model. The
 * constructor fixes the model's folder and stem once. find builds candidate paths in order and
 * returns the first that ImageFile accepts. writeEmbedded names the data through lastPart and
 * safeFileName, then writes it into "<stem>.fbm" via a temporary file renamed onto the target,
 * skipping the write when the same bytes are already there.
 */
#include "texturesearch.h"

#include "imagefile.h"

#include <assimp/texture.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace meshgate {

namespace {

std::string withSlashes(std::string name)
{
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

// A file name that stays inside its folder: no separators, no "." or "..",
// no hidden file, no control characters.
std::string safeFileName(std::string name, std::size_t embeddedIndex, const char *extension)
{
    // Control characters and DEL become '_'; separators need no handling here because the only
    // caller passes the output of lastPart.
    for (char &c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '_';
    // Leading dots are dropped, so ".." becomes empty and ".hidden.png" becomes "hidden.png".
    while (!name.empty() && name.front() == '.')
        name.erase(name.begin());
    // An empty name or a "*N" reference gets a generated one: index 3 with kind "png" gives
    // "texture3.png".
    if (name.empty() || name.front() == '*')
        name = "texture" + std::to_string(embeddedIndex) + "." + extension;
    return name;
}

bool sameContent(const fs::path &path, const uint8_t *data, std::size_t size)
{
    std::error_code error;
    // A missing file, a different size or any filesystem error means the file has to be written.
    if (!fs::is_regular_file(path, error) || fs::file_size(path, error) != size || error)
        return false;
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return bytes.size() == size && std::equal(bytes.begin(), bytes.end(), reinterpret_cast<const char *>(data));
}

bool writeAtomically(const fs::path &path, const uint8_t *data, std::size_t size)
{
    // The process id keeps two processes writing the same texture from sharing one partial file;
    // the rename then swaps the finished file in whole.
    const fs::path temporary = path.string() + ".part" + std::to_string(::getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(data), std::streamsize(size));
        out.close();
        if (!out) {
            std::error_code ignored;
            fs::remove(temporary, ignored);
            return false;
        }
    }
    std::error_code error;
    fs::rename(temporary, path, error);
    if (error) {
        fs::remove(temporary, error);
        return false;
    }
    return true;
}

} // namespace

TextureSearch::TextureSearch(const std::string &modelFile)
{
    std::error_code error;
    fs::path model = fs::absolute(fs::path(modelFile), error);
    if (error)
        model = fs::path(modelFile);
    // Normalising first makes "/a/b/../m.fbx" split into folder "/a" and stem "m".
    model = model.lexically_normal();
    m_folder = model.parent_path().string();
    m_stem = model.stem().string();
}

std::string TextureSearch::lastPart(const std::string &storedName)
{
    const std::string name = withSlashes(storedName);
    const std::size_t slash = name.find_last_of('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

std::string TextureSearch::find(const std::string &storedName) const
{
    if (storedName.empty())
        return {};
    const fs::path stored(storedName);
    std::vector<fs::path> candidates;
    if (stored.is_absolute())
        candidates.push_back(stored);
    const fs::path folder(m_folder);
    const std::string relative = withSlashes(storedName);
    // A name that is absolute only once backslashes become slashes, such as "\tex\a.png", is not
    // joined to the folder.
    if (!fs::path(relative).is_absolute())
        candidates.push_back(folder / relative);
    const std::string last = lastPart(storedName);
    // Excluding "." and ".." keeps this candidate from naming the folder itself or its parent.
    if (!last.empty() && last != "." && last != "..")
        candidates.push_back(folder / last);

    for (const fs::path &candidate : candidates) {
        const std::string path = candidate.lexically_normal().string();
        if (ImageFile::isImage(path))
            return path;
    }
    return {};
}

std::string TextureSearch::writeEmbedded(const std::string &storedName, const aiTexture &texture) const
{
    // Uncompressed texels (height above 0) would need an image encoder;
    // model files embed their images as files, which land here compressed.
    if (texture.mHeight != 0 || texture.mWidth == 0 || !texture.pcData)
        return {};
    const auto *data = reinterpret_cast<const uint8_t *>(texture.pcData);
    const std::size_t size = texture.mWidth;
    const std::string hint(texture.achFormatHint);
    // Without a format hint, the stored name is passed instead; a null kind means the bytes are no
    // recognised image.
    const char *kind = ImageFile::kind(data, size, hint.empty() ? storedName : hint);
    if (!kind)
        return {};

    std::size_t index = 0;
    if (storedName.size() > 1 && storedName.front() == '*')
        index = std::size_t(std::strtoul(storedName.c_str() + 1, nullptr, 10));
    const std::string name = safeFileName(lastPart(storedName), index, kind);
    const fs::path folder = fs::path(m_folder) / (m_stem + ".fbm");
    const fs::path target = folder / name;

    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        return {};
    // Identical content already in place is kept untouched; otherwise a failed write yields an
    // empty text.
    if (!sameContent(target, data, size) && !writeAtomically(target, data, size))
        return {};
    return target.lexically_normal().string();
}

} // namespace meshgate
