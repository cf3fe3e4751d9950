#pragma once

#include "cameralens.h"
#include "meshgate.h"
#include "scenematrix.h"

#include <assimp/Importer.hpp>
#include <assimp/camera.h>

#include <map>
#include <string>
#include <vector>

struct aiNode;
struct aiScene;
struct aiTexture;

namespace meshgate {

// The one loaded scene with its cameras, texture files and the records of
// the last evaluation.
class SceneState
{
public:
    // Records kept per evaluation at most: one record is 484 bytes, and a
    // model of millions of faces is no mapping.
    static constexpr std::size_t kMaxPrimitives = std::size_t(1) << 20;
    static constexpr std::size_t kMaxFileName = 1023;
    // The camera a scene without cameras is seen through when its file
    // names none of its own.
    static constexpr const char *kDefaultCameraName = "Producer Perspective";

    SceneState();

    // 0, or -1 with "Error returned: ..." on the standard output.
    int load(const char *fileName);

    int camerasCount() const { return int(m_cameras.size()); }
    int cameraName(int index, char *buffer, int bufferSize) const;
    int selectCamera(int inputCamera, int outputCamera);
    float cameraAspectRatio() const;
    void setTargetFaces(int value) { m_targetFaces = value; }
    void setViewport(float x, float y, float width, float height);
    int render();
    int primitivesCount() const { return int(m_primitives.size()); }
    int primitive(int index, void *destination) const;
    int textureFile(int index, char *buffer, int bufferSize) const;

private:
    struct CameraNode
    {
        const aiNode *node; // none for the default camera
        const aiCamera *camera;
        SceneMatrix global;
        CameraLens lens;
    };

    void collectCameras(bool readAsFbx, bool readAsCollada);
    void readLenses(bool readAsFbx, bool readAsCollada);
    bool sceneBounds(SceneVector &low, SceneVector &high) const;
    void addDefaultCamera(const std::string &name);
    void addProducerPerspective(const SceneVector &centre, const SceneVector &half);
    void addProducerView(const char *name, const SceneVector &centre, const SceneVector &half,
                         const SceneVector &towardsEye, const SceneVector &up);
    void setDefaultCamera(const char *name, const SceneVector &eye, const SceneVector &forward, const SceneVector &up,
                          const CameraLens &lens);
    void collectTextures();
    const aiTexture *embeddedTexture(const std::string &name) const;
    int textureIndexOf(unsigned materialIndex) const;
    void setUpCamera(int camera, SceneMatrix &projection, SceneMatrix &view) const;
    int windowWidth() const;
    int windowHeight() const;

    std::string m_fileName;
    Assimp::Importer m_importer;
    const aiScene *m_scene = nullptr;
    SceneMatrix m_conversion;
    std::vector<CameraNode> m_cameras;
    aiCamera m_defaultCamera;
    int m_inputCamera = -1;
    int m_outputCamera = -1;
    SceneMatrix m_outputProjection;
    SceneMatrix m_outputView;
    SceneMatrix m_inputProjection;
    SceneMatrix m_inputView;
    int m_targetFaces = 0;
    float m_viewport[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    std::vector<ScenePrimitive> m_primitives;
    std::vector<std::string> m_textureFiles;
    // Stored texture name -> index in m_textureFiles, for names found.
    std::map<std::string, int> m_textureOfName;
};

} // namespace meshgate
