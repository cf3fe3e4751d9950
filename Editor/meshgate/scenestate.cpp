#include "scenestate.h"

#include "cameraview.h"
#include "colladacamerareader.h"
#include "embeddedcontentcheck.h"
#include "fbxcamerareader.h"
#include "fbxdefaultcamerareader.h"
#include "fbxshapecheck.h"
#include "polygonextractor.h"
#include "sceneaxes.h"
#include "texturesearch.h"

#include <assimp/config.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <unordered_map>
#include <utility>

#include <sys/stat.h>

namespace meshgate {

namespace {

// Window sizes beyond this are no window.
constexpr float kLargestWindow = 1e6f;

// The default camera: a 4:3 picture 25.1 degrees high (the FBX format's
// camera defaults), in which the scene's bounds fill this share of the
// height or the width.
constexpr double kDefaultFovY = 25.114999771118164;
constexpr double kDefaultAspect = 4.0 / 3.0;
constexpr double kDefaultFill = 0.9;
constexpr double kPi = 3.14159265358979323846;

// The format's six orthographic views of a scene: where the eye stands from
// the scene's centre and which way is up in the picture (scene axes, Y up).
struct ProducerView
{
    const char *name;
    SceneVector towardsEye;
    SceneVector up;
};
const ProducerView kProducerViews[] = {
    {"Producer Top", {0, 1, 0}, {0, 0, -1}},
    {"Producer Bottom", {0, -1, 0}, {0, 0, 1}},
    {"Producer Front", {0, 0, 1}, {0, 1, 0}},
    {"Producer Back", {0, 0, -1}, {0, 1, 0}},
    {"Producer Right", {1, 0, 0}, {0, 1, 0}},
    {"Producer Left", {-1, 0, 0}, {0, 1, 0}},
};

// The extent of a box of those half sides along a unit axis of the scene.
double extentAlong(const SceneVector &half, const SceneVector &axis)
{
    return std::abs(half.x * axis.x) + std::abs(half.y * axis.y) + std::abs(half.z * axis.z);
}

SceneMatrix matrix(const aiMatrix4x4 &m)
{
    return SceneMatrix::fromRows({m.a1, m.a2, m.a3, m.a4,
                                  m.b1, m.b2, m.b3, m.b4,
                                  m.c1, m.c2, m.c3, m.c4,
                                  m.d1, m.d2, m.d3, m.d4});
}

// Visits the nodes from the root, a node before its children and the
// children in their order, with each node's transform into the scene. No
// recursion: a file may nest nodes deeper than the stack would take.
template<typename Visit>
void walkNodes(const aiNode *root, const SceneMatrix &conversion, Visit visit)
{
    std::vector<std::pair<const aiNode *, SceneMatrix>> pending;
    if (root)
        pending.emplace_back(root, conversion * matrix(root->mTransformation));
    while (!pending.empty()) {
        const auto [node, global] = pending.back();
        pending.pop_back();
        visit(node, global);
        if (!node->mChildren)
            continue;
        for (unsigned i = node->mNumChildren; i-- > 0;) {
            const aiNode *child = node->mChildren[i];
            if (child)
                pending.emplace_back(child, global * matrix(child->mTransformation));
        }
    }
}

// Visits each mesh a node places, with the node's transform into the scene;
// an index outside the scene's meshes, or a missing mesh, is passed over.
template<typename Visit>
void walkMeshes(const aiScene &scene, const SceneMatrix &conversion, Visit visit)
{
    walkNodes(scene.mRootNode, conversion, [&](const aiNode *node, const SceneMatrix &global) {
        for (unsigned i = 0; node->mMeshes && i < node->mNumMeshes; ++i) {
            const unsigned meshIndex = node->mMeshes[i];
            if (!scene.mMeshes || meshIndex >= scene.mNumMeshes || !scene.mMeshes[meshIndex])
                continue;
            visit(*scene.mMeshes[meshIndex], global);
        }
    });
}

// Copies text into buffer, zero-terminated; a text too long is cut before
// the character that does not fit whole (names are UTF-8 on this system).
void copyCut(const char *text, char *buffer, int bufferSize)
{
    std::size_t length = std::strlen(text);
    if (length > std::size_t(bufferSize) - 1) {
        length = std::size_t(bufferSize) - 1;
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
            --length;
    }
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
}

bool regularFile(const char *fileName)
{
    struct stat info;
    return ::stat(fileName, &info) == 0 && S_ISREG(info.st_mode);
}

int windowSize(float extent)
{
    if (!(extent >= 1.0f))
        return 1;
    return int(std::min(extent, kLargestWindow));
}

} // namespace

SceneState::SceneState() = default;

int SceneState::load(const char *fileName)
{
    if (!fileName) {
        std::printf("Error returned: %s\n\n", "no file name");
        return -1;
    }
    if (std::strlen(fileName) > kMaxFileName) {
        std::printf("Error returned: %s\n\n", "the file name is longer than 1023 bytes");
        return -1;
    }
    m_fileName = fileName;
    // Only files are read: a pipe or a device would hold the import or
    // never end.
    if (!regularFile(fileName)) {
        std::printf("Error returned: %s is no file that can be read\n\n", fileName);
        return -1;
    }

    std::string damage;
    if (!EmbeddedContentCheck::sound(fileName, damage) || !FbxShapeCheck::sound(fileName, damage)) {
        std::printf("Error returned: %s\n\n", damage.c_str());
        return -1;
    }

    // Pivots folded into the node transforms: one node per object, as the
    // node tree of the file has it.
    m_importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, false);
    // Triangulated, normals made where the file has none (one per face
    // corner), and checked for indices that lead outside their arrays.
    const unsigned steps = aiProcess_Triangulate | aiProcess_GenNormals | aiProcess_ValidateDataStructure;
    m_scene = m_importer.ReadFile(fileName, steps);
    if (!m_scene || !m_scene->mRootNode) {
        m_scene = nullptr;
        std::printf("Error returned: %s\n\n", m_importer.GetErrorString());
        return -1;
    }

    const SceneAxes axes(m_scene->mMetaData);
    m_conversion = axes.conversion();
    collectCameras(axes.readAsFbx(), axes.readAsCollada());
    // The first camera of the tree views the scene and textures it, until
    // the caller selects others.
    m_inputCamera = m_outputCamera = m_cameras.empty() ? -1 : 0;
    collectTextures();
    return 0;
}

void SceneState::collectCameras(bool readAsFbx, bool readAsCollada)
{
    // Cameras are bound to nodes by name; a name may stand for several
    // nodes, each of which takes the next camera of that name.
    std::unordered_map<std::string, std::vector<const aiCamera *>> byName;
    for (unsigned i = m_scene->mNumCameras; m_scene->mCameras && i-- > 0;)
        if (m_scene->mCameras[i])
            byName[m_scene->mCameras[i]->mName.C_Str()].push_back(m_scene->mCameras[i]);

    walkNodes(m_scene->mRootNode, m_conversion, [&](const aiNode *node, const SceneMatrix &global) {
        const auto found = byName.find(node->mName.C_Str());
        if (found == byName.end() || found->second.empty())
            return;
        m_cameras.push_back({node, found->second.back(), global, CameraLens::fromImporter(*found->second.back())});
        found->second.pop_back();
    });
    if (!m_cameras.empty()) {
        readLenses(readAsFbx, readAsCollada);
        return;
    }
    // Without cameras of its own the scene is seen through the camera its
    // settings name; files of other formats name none.
    FbxDefaultCameraReader settings;
    if (readAsFbx)
        settings.readFile(m_fileName);
    addDefaultCamera(settings.name());
}

// The importer hands over FBX and COLLADA cameras with what it understood
// of them; their files say how the picture is made.
void SceneState::readLenses(bool readAsFbx, bool readAsCollada)
{
    if (readAsFbx) {
        FbxCameraReader reader;
        reader.readFile(m_fileName);
        for (CameraNode &camera : m_cameras)
            if (const FbxCameraSettings *settings = reader.find(camera.node->mName.C_Str()))
                camera.lens = CameraLens::fromFbx(*settings);
    } else if (readAsCollada) {
        ColladaCameraReader reader;
        reader.readFile(m_fileName);
        for (CameraNode &camera : m_cameras)
            if (const ColladaOptics *optics = reader.find(camera.node->mName.C_Str()))
                camera.lens = CameraLens::fromCollada(*optics);
    }
}

// The box around every mesh point as the scene places it; false without
// points.
bool SceneState::sceneBounds(SceneVector &low, SceneVector &high) const
{
    bool any = false;
    walkMeshes(*m_scene, m_conversion, [&](const aiMesh &mesh, const SceneMatrix &global) {
        for (unsigned v = 0; mesh.mVertices && v < mesh.mNumVertices; ++v) {
            const aiVector3D &p = mesh.mVertices[v];
            const SceneVector q = global.map({p.x, p.y, p.z});
            if (!std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z))
                continue;
            low = any ? SceneVector{std::min(low.x, q.x), std::min(low.y, q.y), std::min(low.z, q.z)} : q;
            high = any ? SceneVector{std::max(high.x, q.x), std::max(high.y, q.y), std::max(high.z, q.z)} : q;
            any = true;
        }
    });
    return any;
}

// The format's producer cameras frame the scene's bounds; any other name is
// a camera node's, and a scene without camera nodes has no camera of that
// name: it then has no camera at all.
void SceneState::addDefaultCamera(const std::string &name)
{
    SceneVector low{-1, -1, -1};
    SceneVector high{1, 1, 1};
    sceneBounds(low, high);
    const SceneVector centre = (low + high) * 0.5;
    const SceneVector half = (high - low) * 0.5;
    if (name == kDefaultCameraName) {
        addProducerPerspective(centre, half);
        return;
    }
    for (const ProducerView &view : kProducerViews) {
        if (name == view.name) {
            addProducerView(view.name, centre, half, view.towardsEye, view.up);
            return;
        }
    }
}

// Seen from the front (from +Z, Y up), looking at the centre of the bounds
// from as far as makes them fill the picture.
void SceneState::addProducerPerspective(const SceneVector &centre, const SceneVector &half)
{
    const double up = std::tan(kDefaultFovY * kPi / 360.0);
    const double across = up * kDefaultAspect;
    // From the box's front face on, the distance at which its width or its
    // height fills the picture; a scene of one point gets a unit's.
    double reach = std::max(half.x / across, half.y / up) / kDefaultFill;
    if (!(reach > 0.0) || !std::isfinite(reach))
        reach = std::max(half.z, 1.0) / up;
    const double distance = half.z + reach;
    const CameraLens lens =
        CameraLens::perspective(kDefaultFovY, kDefaultAspect, reach * 0.5, (distance + half.z) * 2.0);
    setDefaultCamera(kDefaultCameraName, centre + SceneVector{0, 0, distance}, {0, 0, -1}, {0, 1, 0}, lens);
}

// Seen along an axis without perspective, the bounds filling the picture's
// height or width, the eye outside them.
void SceneState::addProducerView(const char *name, const SceneVector &centre, const SceneVector &half,
                                 const SceneVector &towardsEye, const SceneVector &up)
{
    const SceneVector forward = towardsEye * -1.0;
    const SceneVector right = forward.cross(up);
    double halfHeight = std::max(extentAlong(half, up), extentAlong(half, right) / kDefaultAspect) / kDefaultFill;
    if (!(halfHeight > 0.0) || !std::isfinite(halfHeight))
        halfHeight = 1.0;
    const double depth = extentAlong(half, towardsEye);
    const double reach = std::max(halfHeight, 1.0);
    const double distance = depth + reach;
    const CameraLens lens = CameraLens::orthographic(halfHeight, kDefaultAspect, reach * 0.5, distance + depth + reach);
    setDefaultCamera(name, centre + towardsEye * distance, forward, up, lens);
}

void SceneState::setDefaultCamera(const char *name, const SceneVector &eye, const SceneVector &forward,
                                  const SceneVector &up, const CameraLens &lens)
{
    m_defaultCamera = aiCamera();
    m_defaultCamera.mName.Set(name);
    m_defaultCamera.mPosition = aiVector3D(ai_real(eye.x), ai_real(eye.y), ai_real(eye.z));
    m_defaultCamera.mLookAt = aiVector3D(ai_real(forward.x), ai_real(forward.y), ai_real(forward.z));
    m_defaultCamera.mUp = aiVector3D(ai_real(up.x), ai_real(up.y), ai_real(up.z));
    m_cameras.push_back({nullptr, &m_defaultCamera, SceneMatrix(), lens});
}

void SceneState::collectTextures()
{
    const TextureSearch search(m_fileName);
    std::set<std::string> tried;
    for (unsigned m = 0; m_scene->mMaterials && m < m_scene->mNumMaterials; ++m) {
        const aiMaterial *material = m_scene->mMaterials[m];
        if (!material)
            continue;
        const unsigned count = material->GetTextureCount(aiTextureType_DIFFUSE);
        for (unsigned t = 0; t < count; ++t) {
            aiString stored;
            if (material->GetTexture(aiTextureType_DIFFUSE, t, &stored) != aiReturn_SUCCESS)
                continue;
            const std::string name(stored.C_Str());
            if (!tried.insert(name).second)
                continue;
            std::string path = search.find(name);
            if (path.empty()) {
                if (const aiTexture *embedded = embeddedTexture(name))
                    path = search.writeEmbedded(name, *embedded);
            }
            if (path.empty()) {
                std::printf("Failed to load texture file: %s\n", name.c_str());
                continue;
            }
            m_textureOfName.emplace(name, int(m_textureFiles.size()));
            m_textureFiles.push_back(path);
        }
    }
}

const aiTexture *SceneState::embeddedTexture(const std::string &name) const
{
    if (!m_scene->mTextures || m_scene->mNumTextures == 0)
        return nullptr;
    if (!name.empty() && name.front() == '*') {
        char *end = nullptr;
        const unsigned long index = std::strtoul(name.c_str() + 1, &end, 10);
        if (end == name.c_str() + 1 || *end != '\0' || index >= m_scene->mNumTextures)
            return nullptr;
        return m_scene->mTextures[index];
    }
    return m_scene->GetEmbeddedTexture(name.c_str());
}

int SceneState::textureIndexOf(unsigned materialIndex) const
{
    if (!m_scene->mMaterials || materialIndex >= m_scene->mNumMaterials || !m_scene->mMaterials[materialIndex])
        return -1;
    const aiMaterial *material = m_scene->mMaterials[materialIndex];
    const unsigned count = material->GetTextureCount(aiTextureType_DIFFUSE);
    for (unsigned t = 0; t < count; ++t) {
        aiString stored;
        if (material->GetTexture(aiTextureType_DIFFUSE, t, &stored) != aiReturn_SUCCESS)
            continue;
        const auto found = m_textureOfName.find(stored.C_Str());
        if (found != m_textureOfName.end())
            return found->second;
    }
    return -1;
}

int SceneState::cameraName(int index, char *buffer, int bufferSize) const
{
    if (index < 0 || index >= camerasCount() || !buffer || bufferSize <= 0)
        return -1;
    const aiNode *node = m_cameras[std::size_t(index)].node;
    copyCut(node ? node->mName.C_Str() : m_cameras[std::size_t(index)].camera->mName.C_Str(), buffer, bufferSize);
    return 0;
}

int SceneState::selectCamera(int inputCamera, int outputCamera)
{
    if (inputCamera >= camerasCount())
        return -1;
    m_inputCamera = inputCamera < 0 ? -1 : inputCamera;
    if (outputCamera >= camerasCount())
        return -1;
    m_outputCamera = outputCamera < 0 ? -1 : outputCamera;
    return 0;
}

float SceneState::cameraAspectRatio() const
{
    if (m_outputCamera < 0)
        return -1.0f;
    const CameraNode &camera = m_cameras[std::size_t(m_outputCamera)];
    const CameraView view(*camera.camera, camera.global, camera.lens);
    return float(view.aspectRatio(windowWidth(), windowHeight()));
}

void SceneState::setViewport(float x, float y, float width, float height)
{
    m_viewport[0] = x;
    m_viewport[1] = y;
    m_viewport[2] = width;
    m_viewport[3] = height;
}

int SceneState::windowWidth() const
{
    return windowSize(m_viewport[2]);
}

int SceneState::windowHeight() const
{
    return windowSize(m_viewport[3]);
}

void SceneState::setUpCamera(int camera, SceneMatrix &projection, SceneMatrix &view) const
{
    // Without a camera the matrices of the last set-up stay.
    if (camera < 0)
        return;
    const CameraNode &node = m_cameras[std::size_t(camera)];
    const CameraView cameraView(*node.camera, node.global, node.lens);
    projection = cameraView.projection(windowWidth(), windowHeight());
    view = cameraView.view();
}

int SceneState::render()
{
    if (!m_scene)
        return -1;
    m_primitives.clear();
    setUpCamera(m_outputCamera, m_outputProjection, m_outputView);
    setUpCamera(m_inputCamera, m_inputProjection, m_inputView);
    const PolygonExtractor extractor(m_outputProjection, m_outputView, m_inputProjection, m_inputView,
                                     m_inputCamera == m_outputCamera);

    std::size_t pointsAndLines = 0;
    walkMeshes(*m_scene, m_conversion, [&](const aiMesh &mesh, const SceneMatrix &global) {
        if (mesh.mNumVertices == 0)
            return;
        pointsAndLines += extractor.extract(mesh, global, textureIndexOf(mesh.mMaterialIndex), m_primitives,
                                            kMaxPrimitives);
    });
    if (pointsAndLines > 0)
        std::printf("Unsupported non triangle face.\n");
    if (m_primitives.size() >= kMaxPrimitives)
        std::printf("Too many faces: only the first %zu are kept.\n", kMaxPrimitives);
    return 0;
}

int SceneState::primitive(int index, void *destination) const
{
    if (index < 0 || index >= primitivesCount() || !destination)
        return -1;
    std::memcpy(destination, &m_primitives[std::size_t(index)], sizeof(ScenePrimitive));
    return 0;
}

int SceneState::textureFile(int index, char *buffer, int bufferSize) const
{
    if (index < 0 || std::size_t(index) >= m_textureFiles.size() || !buffer || bufferSize <= 0)
        return -1;
    const std::string &path = m_textureFiles[std::size_t(index)];
    if (path.size() + 1 > std::size_t(bufferSize))
        return -1;
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return 0;
}

} // namespace meshgate
