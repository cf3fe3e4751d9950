// Arbitrary text as an FBX file, imported as the editor imports a scene: the
// check of its embedded images decides whether the importer may read it at
// all, and what it lets through is read, its cameras, faces and textures
// walked as the import does. The check's verdict is also the same for the
// text fed whole or in two pieces cut anywhere.
#include "embeddedcontentcheck.h"
#include "scenestate.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A folder of this process's own for the scene file and the images the
// import writes out of it.
const fs::path &workFolder()
{
    static const fs::path folder = [] {
        fs::path made = fs::temp_directory_path() / ("fuzz_embeddedcontent." + std::to_string(::getpid()));
        fs::create_directories(made);
        std::atexit([] { fs::remove_all(workFolder()); });
        return made;
    }();
    return folder;
}

bool writeFile(const fs::path &path, const uint8_t *data, size_t size)
{
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

// What the import asks of a loaded scene: every camera's name, the faces
// seen through the first and the last camera, each face's record and
// texture file.
void walk(meshgate::SceneState &scene)
{
    char text[256];
    for (int i = 0; i < scene.camerasCount(); ++i)
        scene.cameraName(i, text, int(sizeof text));
    const int last = scene.camerasCount() - 1;
    scene.selectCamera(0, last);
    scene.cameraAspectRatio();
    scene.setViewport(0.0f, 0.0f, 1024.0f, 768.0f);
    scene.setTargetFaces(1000);
    if (scene.render() != 0)
        return;
    std::vector<unsigned char> record(sizeof(ScenePrimitive));
    for (int i = 0; i < scene.primitivesCount(); ++i) {
        scene.primitive(i, record.data());
        scene.textureFile(i, text, int(sizeof text));
    }
}

} // namespace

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

    const fs::path scene = workFolder() / "scene.fbx";
    if (!writeFile(scene, data, size))
        return 0;
    {
        meshgate::SceneState state;
        if (state.load(scene.c_str()) == 0)
            walk(state);
    }
    std::error_code ignored;
    fs::remove_all(workFolder() / "scene.fbm", ignored);
    return 0;
}
