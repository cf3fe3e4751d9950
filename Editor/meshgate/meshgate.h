/*
 * meshgate: imports a 3D scene (FBX and the other formats the importer
 * reads) and hands it out as flat polygons seen through a scene camera.
 *
 * The library holds one scene state per process. loadFile creates it (also
 * when the import fails), cleanup or the next loadFile destroys it. Every
 * function answers -1 (0.0 for getCameraAspectRatio) without a state. The
 * state is unguarded: call the functions from one thread at a time.
 *
 * Typical order: loadFile; camerasCount and cameraName to list the cameras;
 * selectCamera (both cameras are the scene's first camera after loading);
 * optionally setupViewport; renderState; primitivesCount and getPrimitive
 * for each polygon; getTextureFile for the texture indices of the records;
 * cleanup.
 *
 * File names are local 8-bit strings, zero-terminated.
 */
#ifndef MESHGATE_H
#define MESHGATE_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define MESHGATE_EXPORT __declspec(dllexport)
#else
#define MESHGATE_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* One corner of a polygon: 13 floats, 52 bytes. */
typedef struct ScenePrimitiveVertex
{
    float position[3]; /* the mesh point in the mesh's own coordinates */
    float normal[3];   /* in the output camera's view space, not normalised */
    float u, v;        /* first texture coordinate set; 0, 0 without one */
    float output[3];   /* normalised device coordinates of the output camera */
    float source[2];   /* x, y the same way through the input camera */
} ScenePrimitiveVertex;

/* One polygon, 484 bytes, little-endian. Bytes the library does not fill
 * (the reserved block, slots beyond the vertex count, normals of a mesh
 * without normals) are zero. */
typedef struct ScenePrimitive
{
    uint8_t reserved[256];
    int32_t vertexCount;               /* 3 for a triangle, 4 for a quad; 1 or 2 for points and lines */
    ScenePrimitiveVertex vertices[4];
    int32_t hasUV;                     /* 1 when every corner carries texture coordinates */
    int32_t hasNormals;                /* 1 when the mesh carries normals */
    int32_t textureIndex;              /* index for getTextureFile, -1 for none */
    float meanDepth;                   /* mean of the corners' output z */
} ScenePrimitive;

#ifdef __cplusplus
#define MESHGATE_STATIC_ASSERT static_assert
#else
#define MESHGATE_STATIC_ASSERT _Static_assert
#endif
MESHGATE_STATIC_ASSERT(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "records cross as little-endian bytes");
MESHGATE_STATIC_ASSERT(sizeof(float) == 4, "record floats are 32-bit");
MESHGATE_STATIC_ASSERT(sizeof(ScenePrimitiveVertex) == 52, "a corner is 52 bytes");
MESHGATE_STATIC_ASSERT(offsetof(ScenePrimitiveVertex, normal) == 12, "corner layout");
MESHGATE_STATIC_ASSERT(offsetof(ScenePrimitiveVertex, u) == 24, "corner layout");
MESHGATE_STATIC_ASSERT(offsetof(ScenePrimitiveVertex, output) == 32, "corner layout");
MESHGATE_STATIC_ASSERT(offsetof(ScenePrimitiveVertex, source) == 44, "corner layout");
MESHGATE_STATIC_ASSERT(sizeof(ScenePrimitive) == 484, "a polygon record is 484 bytes");
MESHGATE_STATIC_ASSERT(offsetof(ScenePrimitive, vertexCount) == 256, "record layout");
MESHGATE_STATIC_ASSERT(offsetof(ScenePrimitive, vertices) == 260, "record layout");
MESHGATE_STATIC_ASSERT(offsetof(ScenePrimitive, hasUV) == 468, "record layout");
MESHGATE_STATIC_ASSERT(offsetof(ScenePrimitive, hasNormals) == 472, "record layout");
MESHGATE_STATIC_ASSERT(offsetof(ScenePrimitive, textureIndex) == 476, "record layout");
MESHGATE_STATIC_ASSERT(offsetof(ScenePrimitive, meanDepth) == 480, "record layout");
#undef MESHGATE_STATIC_ASSERT

/* Replaces the state with a new one and imports the file: 0, or -1 when the
 * file cannot be read (the state then holds no scene) or its name is longer
 * than 1023 bytes. */
MESHGATE_EXPORT int loadFile(const char *fileName);

/* Destroys the state. */
MESHGATE_EXPORT void cleanup(void);

/* The number of cameras of the scene, in the order of the node tree. A
 * scene without cameras has the one its file's settings name (FBX
 * "DefaultCamera"; "Producer Perspective" when it names none):
 * "Producer Perspective", a perspective camera in front of the scene (on +Z,
 * Y up) that looks at the centre of its bounds from where they fill the
 * picture; "Producer Top", "Bottom", "Front", "Back", "Right" or "Left", a
 * camera without perspective on that side of the scene that frames its
 * bounds; any other name is a camera node's, and the scene then has no
 * camera at all (0). */
MESHGATE_EXPORT int camerasCount(void);

/* Copies the camera's name, zero-terminated and cut at a character boundary
 * when the buffer is too small: 0, or -1 for an index outside the list or
 * without a buffer. */
MESHGATE_EXPORT int cameraName(int index, char *buffer, int bufferSize);

/* Selects the cameras of the next renderState; a negative index selects none
 * for that role. -1 for an index beyond the list (the input camera is already
 * changed when only the output index fails). */
MESHGATE_EXPORT int selectCamera(int inputCamera, int outputCamera);

/* The output camera's aspect ratio (width / height; an FBX camera's film
 * aspect ratio); -1.0 without an output camera. */
MESHGATE_EXPORT float getCameraAspectRatio(void);

/* Stores the value; nothing uses it yet. */
MESHGATE_EXPORT int selectTargetFaces(int value);

/* Stores the viewport; its width and height are the window size that an
 * orthographic camera's box follows. */
MESHGATE_EXPORT int setupViewport(float x, float y, float width, float height);

/* The number of records of the last renderState. */
MESHGATE_EXPORT int primitivesCount(void);

/* Copies record index into 484 bytes at destination: 0, or -1 for an index
 * outside the list or without a destination. */
MESHGATE_EXPORT int getPrimitive(int index, void *destination);

/* Copies the absolute path of texture index, zero-terminated: 0, or -1 for
 * an index outside the list or a buffer too small for the whole path (a cut
 * path would name another file). */
MESHGATE_EXPORT int getTextureFile(int index, char *buffer, int bufferSize);

/* Rebuilds the records from the selected cameras and the viewport: 0, or -1
 * without a loaded scene. Needs no OpenGL context. */
MESHGATE_EXPORT int renderState(void);

#ifdef __cplusplus
}
#endif

#endif
