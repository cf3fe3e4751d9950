#include "meshgate.h"

#include "scenestate.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <new>

using meshgate::SceneState;

namespace {

// The one scene state of the process; the functions must be called from one
// thread at a time.
std::unique_ptr<SceneState> g_state;

// No exception may cross into a C caller: one that escapes (the importer's,
// or memory running out) is the failure result.
template<typename Result, typename Call>
Result guarded(Result failure, Call call)
{
    if (!g_state)
        return failure;
    try {
        return call(*g_state);
    } catch (...) {
        return failure;
    }
}

} // namespace

extern "C" {

int loadFile(const char *fileName)
{
    g_state.reset();
    // A scene that asks for more memory than there is (a count from the
    // file) fails its import like any damaged file, with a message.
    try {
        g_state = std::make_unique<SceneState>();
        return g_state->load(fileName);
    } catch (const std::bad_alloc &) {
        std::printf("Error returned: %s\n\n", "the scene asks for more memory than can be had");
    } catch (const std::exception &failure) {
        std::printf("Error returned: %s\n\n", failure.what());
    } catch (...) {
        std::printf("Error returned: %s\n\n", "the import failed");
    }
    return -1;
}

void cleanup(void)
{
    g_state.reset();
}

int camerasCount(void)
{
    return guarded(-1, [](SceneState &s) { return s.camerasCount(); });
}

int cameraName(int index, char *buffer, int bufferSize)
{
    return guarded(-1, [&](SceneState &s) { return s.cameraName(index, buffer, bufferSize); });
}

int selectCamera(int inputCamera, int outputCamera)
{
    return guarded(-1, [&](SceneState &s) { return s.selectCamera(inputCamera, outputCamera); });
}

float getCameraAspectRatio(void)
{
    return guarded(0.0f, [](SceneState &s) { return s.cameraAspectRatio(); });
}

int selectTargetFaces(int value)
{
    return guarded(-1, [&](SceneState &s) {
        s.setTargetFaces(value);
        return 0;
    });
}

int setupViewport(float x, float y, float width, float height)
{
    return guarded(-1, [&](SceneState &s) {
        s.setViewport(x, y, width, height);
        return 0;
    });
}

int primitivesCount(void)
{
    return guarded(-1, [](SceneState &s) { return s.primitivesCount(); });
}

int getPrimitive(int index, void *destination)
{
    return guarded(-1, [&](SceneState &s) { return s.primitive(index, destination); });
}

int getTextureFile(int index, char *buffer, int bufferSize)
{
    return guarded(-1, [&](SceneState &s) { return s.textureFile(index, buffer, bufferSize); });
}

int renderState(void)
{
    return guarded(-1, [](SceneState &s) { return s.render(); });
}

} // extern "C"
