#pragma once

#include <string>

struct aiTexture;

namespace meshgate {

// Finds the image file of a texture named by a model. Names are stored as
// the modelling program saw them: often absolute paths of another machine,
// with Windows separators. The search takes the first of
//   1. the name itself, when it is an absolute path;
//   2. the model's folder joined with the name;
//   3. the model's folder joined with the name's last part;
// that is an image file (names relative to the process's working folder
// are not tried: the model's folder is where its files are).
class TextureSearch
{
public:
    // modelFile: the loaded file; made absolute against the working folder.
    explicit TextureSearch(const std::string &modelFile);

    const std::string &modelFolder() const { return m_folder; }

    // The absolute path found for a stored name, or an empty text.
    std::string find(const std::string &storedName) const;

    // Writes a texture embedded in the model into the folder "<model>.fbm"
    // beside the model (where modelling programs put such files), under the
    // stored name's last part, and answers its path. Answers an empty text
    // when the data is no compressed image or the file cannot be written. A
    // file of the same content already there is kept as it is.
    std::string writeEmbedded(const std::string &storedName, const aiTexture &texture) const;

    // The last part of a stored name, taking '/' and '\' as separators.
    static std::string lastPart(const std::string &storedName);

private:
    std::string m_folder;
    std::string m_stem;
};

} // namespace meshgate
