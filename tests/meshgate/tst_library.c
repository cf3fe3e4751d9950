/*
 * The scene import library as another program sees it: loaded with dlopen,
 * called through its header's functions only.
 *
 * Usage: tst_library <path of libmeshgate.so> <folder of the importer's test models>
 */
#define _GNU_SOURCE
#include "meshgate.h"

#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int failures;

static void tryLoad(const char *path);

#define CHECK(cond) check((cond), #cond, __FILE__, __LINE__, "")
#define CHECKF(cond, ...) check((cond), #cond, __FILE__, __LINE__, __VA_ARGS__)

static int check(int ok, const char *what, const char *file, int line, const char *fmt, ...)
{
    if (!ok) {
        va_list args;
        ++failures;
        fprintf(stderr, "FAIL %s:%d: %s ", file, line, what);
        va_start(args, fmt);
        vfprintf(stderr, fmt, args);
        va_end(args);
        fputc('\n', stderr);
    }
    return ok;
}

static int near(double a, double b, double tolerance)
{
    return fabs(a - b) <= tolerance;
}

/* The library's functions, typed by the header's declarations. */
static struct
{
    __typeof__(loadFile) *loadFile;
    __typeof__(cleanup) *cleanup;
    __typeof__(camerasCount) *camerasCount;
    __typeof__(cameraName) *cameraName;
    __typeof__(selectCamera) *selectCamera;
    __typeof__(getCameraAspectRatio) *getCameraAspectRatio;
    __typeof__(selectTargetFaces) *selectTargetFaces;
    __typeof__(setupViewport) *setupViewport;
    __typeof__(primitivesCount) *primitivesCount;
    __typeof__(getPrimitive) *getPrimitive;
    __typeof__(getTextureFile) *getTextureFile;
    __typeof__(renderState) *renderState;
} mg;

static int bind(void *library)
{
#define BIND(name)                                                   \
    mg.name = (__typeof__(mg.name))dlsym(library, #name);            \
    if (!CHECKF(mg.name != NULL, "%s is not exported", #name))       \
        return 0;
    BIND(loadFile)
    BIND(cleanup)
    BIND(camerasCount)
    BIND(cameraName)
    BIND(selectCamera)
    BIND(getCameraAspectRatio)
    BIND(selectTargetFaces)
    BIND(setupViewport)
    BIND(primitivesCount)
    BIND(getPrimitive)
    BIND(getTextureFile)
    BIND(renderState)
#undef BIND
    return 1;
}

/* ---- files ---------------------------------------------------------- */

static char workFolder[256];

static void pathIn(char *out, size_t size, const char *name)
{
    snprintf(out, size, "%s/%s", workFolder, name);
}

static void writeBytes(const char *path, const void *data, size_t size)
{
    FILE *f = fopen(path, "wb");
    if (!CHECKF(f != NULL, "cannot write %s", path))
        return;
    fwrite(data, 1, size, f);
    fclose(f);
}

static char *readBytes(const char *path, size_t *size)
{
    FILE *f = fopen(path, "rb");
    char *data;
    long length;
    if (!f)
        return NULL;
    fseek(f, 0, SEEK_END);
    length = ftell(f);
    fseek(f, 0, SEEK_SET);
    data = malloc((size_t)length + 1);
    *size = fread(data, 1, (size_t)length, f);
    data[*size] = '\0';
    fclose(f);
    return data;
}

static void copyFile(const char *from, const char *to)
{
    size_t size = 0;
    char *data = readBytes(from, &size);
    if (!CHECKF(data != NULL, "cannot read %s", from))
        return;
    writeBytes(to, data, size);
    free(data);
}

static void removeTree(const char *path)
{
    struct stat info;
    if (lstat(path, &info) != 0)
        return;
    if (S_ISDIR(info.st_mode)) {
        DIR *dir = opendir(path);
        struct dirent *entry;
        while (dir && (entry = readdir(dir))) {
            char child[1024];
            if (!strcmp(entry->d_name, ".") || !strcmp(entry->d_name, ".."))
                continue;
            snprintf(child, sizeof child, "%s/%s", path, entry->d_name);
            removeTree(child);
        }
        if (dir)
            closedir(dir);
        rmdir(path);
    } else {
        unlink(path);
    }
}

/* The first bytes of a PNG file: all the library looks at. */
static const unsigned char pngBytes[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};

/*
 * A scene with two known cameras, written as text FBX. The file is Z up in
 * units of 2.5 cm, so the library converts axes and units on the way.
 *
 * "CamA" stands at (0, -10, 0) and looks along +Y with +Z up (FBX cameras
 * look along their node's +X: rotation 90, 0, 90 turns it there); its field
 * of view is 40 degrees high (the format's default aperture mode) on the
 * format's default film (4:3; its render size of 640 x 480 does not enter),
 * planes 1 and 100.
 * "Caméra B" is CamA's child, 5 units ahead of it, looking the same way:
 * 60 degrees across a square film, planes 0.5 and 50.
 * "Screen" is the quad x, z in -1..1 on the plane y = 0, facing the cameras,
 * with texture coordinates ((x + 1) / 2, (z + 1) / 2) and a material whose
 * texture is stored as an absolute Windows path with the relative name
 * "maps\checker.png". "Plain" is a triangle whose material's texture
 * "gone.png" exists nowhere.
 */
static const char cameraScene[] =
    "; FBX 7.4.0 project file\n"
    "FBXHeaderExtension:  {\n"
    "\tFBXHeaderVersion: 1003\n"
    "\tFBXVersion: 7400\n"
    "}\n"
    "GlobalSettings:  {\n"
    "\tVersion: 1000\n"
    "\tProperties70:  {\n"
    "\t\tP: \"UpAxis\", \"int\", \"Integer\", \"\",2\n"
    "\t\tP: \"UpAxisSign\", \"int\", \"Integer\", \"\",1\n"
    "\t\tP: \"FrontAxis\", \"int\", \"Integer\", \"\",1\n"
    "\t\tP: \"FrontAxisSign\", \"int\", \"Integer\", \"\",-1\n"
    "\t\tP: \"CoordAxis\", \"int\", \"Integer\", \"\",0\n"
    "\t\tP: \"CoordAxisSign\", \"int\", \"Integer\", \"\",1\n"
    "\t\tP: \"UnitScaleFactor\", \"double\", \"Number\", \"\",2.5\n"
    "\t}\n"
    "}\n"
    "Objects:  {\n"
    "\tNodeAttribute: 100, \"NodeAttribute::CamA\", \"Camera\" {\n"
    "\t\tProperties70:  {\n"
    "\t\t\tP: \"FieldOfView\", \"FieldOfView\", \"\", \"A\",40\n"
    "\t\t\tP: \"AspectWidth\", \"double\", \"Number\", \"\",640\n"
    "\t\t\tP: \"AspectHeight\", \"double\", \"Number\", \"\",480\n"
    "\t\t\tP: \"NearPlane\", \"double\", \"Number\", \"\",1\n"
    "\t\t\tP: \"FarPlane\", \"double\", \"Number\", \"\",100\n"
    "\t\t}\n"
    "\t\tTypeFlags: \"Camera\"\n"
    "\t}\n"
    "\tNodeAttribute: 101, \"NodeAttribute::Caméra B\", \"Camera\" {\n"
    "\t\tProperties70:  {\n"
    "\t\t\tP: \"ApertureMode\", \"enum\", \"\", \"\",1\n"
    "\t\t\tP: \"FieldOfView\", \"FieldOfView\", \"\", \"A\",60\n"
    "\t\t\tP: \"FilmWidth\", \"double\", \"Number\", \"\",1\n"
    "\t\t\tP: \"FilmHeight\", \"double\", \"Number\", \"\",1\n"
    "\t\t\tP: \"NearPlane\", \"double\", \"Number\", \"\",0.5\n"
    "\t\t\tP: \"FarPlane\", \"double\", \"Number\", \"\",50\n"
    "\t\t}\n"
    "\t\tTypeFlags: \"Camera\"\n"
    "\t}\n"
    "\tModel: 200, \"Model::CamA\", \"Camera\" {\n"
    "\t\tVersion: 232\n"
    "\t\tProperties70:  {\n"
    "\t\t\tP: \"Lcl Translation\", \"Lcl Translation\", \"\", \"A\",0,-10,0\n"
    "\t\t\tP: \"Lcl Rotation\", \"Lcl Rotation\", \"\", \"A\",90,0,90\n"
    "\t\t}\n"
    "\t}\n"
    "\tModel: 201, \"Model::Caméra B\", \"Camera\" {\n"
    "\t\tVersion: 232\n"
    "\t\tProperties70:  {\n"
    "\t\t\tP: \"Lcl Translation\", \"Lcl Translation\", \"\", \"A\",5,0,0\n"
    "\t\t}\n"
    "\t}\n"
    "\tGeometry: 300, \"Geometry::Screen\", \"Mesh\" {\n"
    "\t\tVertices: *12 {\n"
    "\t\t\ta: -1,0,-1,1,0,-1,1,0,1,-1,0,1\n"
    "\t\t}\n"
    "\t\tPolygonVertexIndex: *4 {\n"
    "\t\t\ta: 0,1,2,-4\n"
    "\t\t}\n"
    "\t\tGeometryVersion: 124\n"
    "\t\tLayerElementUV: 0 {\n"
    "\t\t\tVersion: 101\n"
    "\t\t\tName: \"map1\"\n"
    "\t\t\tMappingInformationType: \"ByPolygonVertex\"\n"
    "\t\t\tReferenceInformationType: \"Direct\"\n"
    "\t\t\tUV: *8 {\n"
    "\t\t\t\ta: 0,0,1,0,1,1,0,1\n"
    "\t\t\t}\n"
    "\t\t}\n"
    "\t\tLayerElementMaterial: 0 {\n"
    "\t\t\tVersion: 101\n"
    "\t\t\tMappingInformationType: \"AllSame\"\n"
    "\t\t\tReferenceInformationType: \"IndexToDirect\"\n"
    "\t\t\tMaterials: *1 {\n"
    "\t\t\t\ta: 0\n"
    "\t\t\t}\n"
    "\t\t}\n"
    "\t\tLayer: 0 {\n"
    "\t\t\tVersion: 100\n"
    "\t\t\tLayerElement:  {\n"
    "\t\t\t\tType: \"LayerElementUV\"\n"
    "\t\t\t\tTypedIndex: 0\n"
    "\t\t\t}\n"
    "\t\t\tLayerElement:  {\n"
    "\t\t\t\tType: \"LayerElementMaterial\"\n"
    "\t\t\t\tTypedIndex: 0\n"
    "\t\t\t}\n"
    "\t\t}\n"
    "\t}\n"
    "\tGeometry: 301, \"Geometry::Plain\", \"Mesh\" {\n"
    "\t\tVertices: *9 {\n"
    "\t\t\ta: -3,0,-3,-2,0,-3,-3,0,-2\n"
    "\t\t}\n"
    "\t\tPolygonVertexIndex: *3 {\n"
    "\t\t\ta: 0,1,-3\n"
    "\t\t}\n"
    "\t\tGeometryVersion: 124\n"
    "\t\tLayerElementMaterial: 0 {\n"
    "\t\t\tVersion: 101\n"
    "\t\t\tMappingInformationType: \"AllSame\"\n"
    "\t\t\tReferenceInformationType: \"IndexToDirect\"\n"
    "\t\t\tMaterials: *1 {\n"
    "\t\t\t\ta: 0\n"
    "\t\t\t}\n"
    "\t\t}\n"
    "\t\tLayer: 0 {\n"
    "\t\t\tVersion: 100\n"
    "\t\t\tLayerElement:  {\n"
    "\t\t\t\tType: \"LayerElementMaterial\"\n"
    "\t\t\t\tTypedIndex: 0\n"
    "\t\t\t}\n"
    "\t\t}\n"
    "\t}\n"
    "\tModel: 400, \"Model::Screen\", \"Mesh\" {\n"
    "\t\tVersion: 232\n"
    "\t}\n"
    "\tModel: 401, \"Model::Plain\", \"Mesh\" {\n"
    "\t\tVersion: 232\n"
    "\t}\n"
    "\tMaterial: 500, \"Material::Gone\", \"\" {\n"
    "\t\tVersion: 102\n"
    "\t\tShadingModel: \"phong\"\n"
    "\t}\n"
    "\tMaterial: 501, \"Material::Checker\", \"\" {\n"
    "\t\tVersion: 102\n"
    "\t\tShadingModel: \"phong\"\n"
    "\t}\n"
    "\tTexture: 600, \"Texture::Gone\", \"\" {\n"
    "\t\tType: \"TextureVideoClip\"\n"
    "\t\tFileName: \"/nowhere/gone.png\"\n"
    "\t\tRelativeFilename: \"gone.png\"\n"
    "\t}\n"
    "\tTexture: 601, \"Texture::Checker\", \"\" {\n"
    "\t\tType: \"TextureVideoClip\"\n"
    "\t\tFileName: \"C:\\art\\maps\\checker.png\"\n"
    "\t\tRelativeFilename: \"maps\\checker.png\"\n"
    "\t}\n"
    "}\n"
    "Connections:  {\n"
    "\tC: \"OO\",200,0\n"
    "\tC: \"OO\",100,200\n"
    "\tC: \"OO\",201,200\n"
    "\tC: \"OO\",101,201\n"
    "\tC: \"OO\",401,0\n"
    "\tC: \"OO\",301,401\n"
    "\tC: \"OO\",500,401\n"
    "\tC: \"OP\",600,500, \"DiffuseColor\"\n"
    "\tC: \"OO\",400,0\n"
    "\tC: \"OO\",300,400\n"
    "\tC: \"OO\",501,400\n"
    "\tC: \"OP\",601,501, \"DiffuseColor\"\n"
    "}\n";

/* Where a point (x, 0, z) of the scene lands for a camera that stands
 * distance before the plane y = 0 and looks at it square on, with the
 * vertical field of view fovyDegrees, the aspect ratio and the planes. */
typedef struct
{
    double distance, fovyDegrees, aspect, zNear, zFar;
} KnownCamera;

static const KnownCamera camA = {10.0, 40.0, 0.816 / 0.612, 1.0, 100.0};
static const KnownCamera camB = {5.0, 60.0, 1.0, 0.5, 50.0};

static void expectedNdc(const KnownCamera *c, double x, double z, double out[3])
{
    const double halfHeight = c->distance * tan(c->fovyDegrees * M_PI / 360.0);
    const double ze = -c->distance;
    out[0] = x / (halfHeight * c->aspect);
    out[1] = z / halfHeight;
    out[2] = ((c->zFar + c->zNear) / (c->zNear - c->zFar) * ze + 2.0 * c->zFar * c->zNear / (c->zNear - c->zFar)) / -ze;
}

/* A record as the wizard may take it: 1 to 4 corners with finite numbers,
 * the mean depth of its corners, a texture index the list holds. */
static int saneRecord(const ScenePrimitive *p, int textures)
{
    int k, ok = p->vertexCount >= 1 && p->vertexCount <= 4;
    double depth = 0.0;
    for (k = 0; ok && k < p->vertexCount; ++k) {
        const ScenePrimitiveVertex *v = &p->vertices[k];
        ok = isfinite(v->output[0]) && isfinite(v->output[1]) && isfinite(v->output[2]) && isfinite(v->source[0])
            && isfinite(v->source[1]) && isfinite(v->u) && isfinite(v->v) && isfinite(v->normal[0])
            && isfinite(v->normal[1]) && isfinite(v->normal[2]);
        depth += v->output[2];
    }
    for (; ok && k < 4; ++k) {
        static const ScenePrimitiveVertex zero;
        ok = memcmp(&p->vertices[k], &zero, sizeof zero) == 0;
    }
    depth /= p->vertexCount;
    return ok && near(p->meanDepth, depth, 1e-5 * fmax(1.0, fabs(depth))) && p->textureIndex >= -1
        && p->textureIndex < textures && (p->hasUV == 0 || p->hasUV == 1);
}

static void checkScreenCorners(const ScenePrimitive *p, const KnownCamera *output, const KnownCamera *source)
{
    int k;
    for (k = 0; k < p->vertexCount; ++k) {
        const ScenePrimitiveVertex *v = &p->vertices[k];
        double out[3], src[3];
        expectedNdc(output, v->position[0], v->position[2], out);
        expectedNdc(source, v->position[0], v->position[2], src);
        CHECKF(near(v->position[1], 0.0, 1e-6), "corner %d lies off the quad's plane", k);
        CHECKF(near(v->output[0], out[0], 1e-4) && near(v->output[1], out[1], 1e-4) && near(v->output[2], out[2], 1e-4),
               "corner (%g, %g): output %g %g %g, expected %g %g %g", v->position[0], v->position[2], v->output[0],
               v->output[1], v->output[2], out[0], out[1], out[2]);
        CHECKF(near(v->source[0], src[0], 1e-4) && near(v->source[1], src[1], 1e-4),
               "corner (%g, %g): source %g %g, expected %g %g", v->position[0], v->position[2], v->source[0],
               v->source[1], src[0], src[1]);
        CHECKF(near(v->u, (v->position[0] + 1.0) / 2.0, 1e-6) && near(v->v, (v->position[2] + 1.0) / 2.0, 1e-6),
               "corner (%g, %g) has uv %g %g", v->position[0], v->position[2], v->u, v->v);
        /* The quad faces the camera: its normal points at the viewer, 2.5
         * long because the file's unit is 2.5 cm. */
        CHECKF(near(v->normal[0], 0.0, 1e-4) && near(v->normal[1], 0.0, 1e-4) && near(v->normal[2], 2.5, 1e-4),
               "corner normal %g %g %g", v->normal[0], v->normal[1], v->normal[2]);
    }
}

/* Every record of the current evaluation; the screen's records are checked
 * against the known cameras. */
static void checkCameraScene(const KnownCamera *output, const KnownCamera *source)
{
    int i, screen = 0, plain = 0;
    CHECK(mg.renderState() == 0);
    CHECK(mg.primitivesCount() == 3);
    for (i = 0; i < mg.primitivesCount(); ++i) {
        ScenePrimitive p;
        memset(&p, 0xAB, sizeof p);
        CHECK(mg.getPrimitive(i, &p) == 0);
        CHECKF(saneRecord(&p, 1), "record %d", i);
        CHECK(p.vertexCount == 3 && p.hasNormals == 1);
        if (p.textureIndex == 0) {
            ++screen;
            CHECK(p.hasUV == 1);
            checkScreenCorners(&p, output, source);
        } else {
            ++plain;
            CHECK(p.textureIndex == -1 && p.hasUV == 0);
        }
    }
    CHECK(screen == 2 && plain == 1);
}

static void testBeforeAnyScene(void)
{
    char text[16];
    ScenePrimitive p;
    CHECK(mg.camerasCount() == -1);
    CHECK(mg.cameraName(0, text, sizeof text) == -1);
    CHECK(mg.selectCamera(-1, -1) == -1);
    CHECK(mg.getCameraAspectRatio() == 0.0f);
    CHECK(mg.selectTargetFaces(1) == -1);
    CHECK(mg.setupViewport(0, 0, 640, 480) == -1);
    CHECK(mg.renderState() == -1);
    CHECK(mg.primitivesCount() == -1);
    CHECK(mg.getPrimitive(0, &p) == -1);
    CHECK(mg.getTextureFile(0, text, sizeof text) == -1);
}

static void testCameraScene(void)
{
    char scene[512], maps[512], texture[512], name[1024], small[5];
    pathIn(scene, sizeof scene, "cameras.fbx");
    pathIn(maps, sizeof maps, "maps");
    mkdir(maps, 0700);
    pathIn(texture, sizeof texture, "maps/checker.png");
    writeBytes(scene, cameraScene, sizeof cameraScene - 1);
    writeBytes(texture, pngBytes, sizeof pngBytes);

    CHECK(mg.loadFile(scene) == 0);
    CHECK(mg.camerasCount() == 2);
    CHECK(mg.cameraName(0, name, sizeof name) == 0 && strcmp(name, "CamA") == 0);
    CHECK(mg.cameraName(1, name, sizeof name) == 0 && strcmp(name, "Caméra B") == 0);
    /* Cut before the letter that would not fit whole ('é' is two bytes). */
    CHECK(mg.cameraName(1, small, sizeof small) == 0 && strcmp(small, "Cam") == 0);
    CHECK(mg.cameraName(2, name, sizeof name) == -1 && mg.cameraName(-1, name, sizeof name) == -1);
    CHECK(mg.cameraName(0, NULL, 10) == -1 && mg.cameraName(0, name, 0) == -1);

    /* "gone.png" is found nowhere; the checker is found through its
     * relative name and gets the first place. */
    CHECK(mg.getTextureFile(0, name, sizeof name) == 0 && strcmp(name, texture) == 0);
    CHECK(mg.getTextureFile(1, name, sizeof name) == -1);
    CHECK(mg.getTextureFile(0, small, sizeof small) == -1);

    /* After loading, the first camera views and textures. */
    CHECK(near(mg.getCameraAspectRatio(), 0.816 / 0.612, 1e-6));
    checkCameraScene(&camA, &camA);

    CHECK(mg.selectCamera(0, 1) == 0);
    CHECK(near(mg.getCameraAspectRatio(), 1.0, 1e-6));
    checkCameraScene(&camB, &camA);

    CHECK(mg.selectCamera(1, 1) == 0);
    checkCameraScene(&camB, &camB);

    /* No camera: the matrices of the last set-up stay. */
    CHECK(mg.selectCamera(-1, -1) == 0);
    CHECK(mg.getCameraAspectRatio() == -1.0f);
    checkCameraScene(&camB, &camB);

    /* The input camera changes before the output index fails. */
    CHECK(mg.selectCamera(0, 2) == -1);
    CHECK(mg.selectCamera(2, 0) == -1);
    checkCameraScene(&camB, &camA);

    CHECK(mg.selectTargetFaces(3) == 0);
    CHECK(mg.setupViewport(0, 0, 0, -1) == 0);
    CHECK(mg.renderState() == 0);
    CHECK(mg.getPrimitive(3, name) == -1 && mg.getPrimitive(-1, name) == -1 && mg.getPrimitive(0, NULL) == -1);

    mg.cleanup();
    CHECK(mg.camerasCount() == -1 && mg.renderState() == -1);
}

static void testLongAndMissingNames(void)
{
    char name[1100];
    memset(name, 'a', sizeof name - 1);
    name[0] = '/';
    name[sizeof name - 1] = '\0';
    CHECK(mg.loadFile(name) == -1);
    /* A failed load leaves a state without a scene. */
    CHECK(mg.camerasCount() == 0);
    CHECK(mg.primitivesCount() == 0);
    CHECK(mg.renderState() == -1);
    CHECK(mg.loadFile(NULL) == -1);
    pathIn(name, sizeof name, "no such file.fbx");
    CHECK(mg.loadFile(name) == -1);
    CHECK(mg.camerasCount() == 0);
    mg.cleanup();
}

typedef struct
{
    const char *file;
    int cameras;
    const char *firstCamera;
    double aspect;
    int primitives;
} ModelCase;

/* Scenes of the importer's own test models: counts as their files hold
 * them (faces after triangulation). A scene without cameras gets ours, on
 * a 4:3 picture; the others' aspect is their film's, whatever their render
 * size (huesitos renders 16:9 film at 800 x 600). */
static void testModels(const char *models)
{
    static const ModelCase cases[] = {
        {"FBX/box.fbx", 1, "Producer Perspective", 4.0 / 3.0, 12},
        {"FBX/phong_cube.fbx", 1, "Producer Perspective", 4.0 / 3.0, 12},
        {"FBX/global_settings.fbx", 2, "Camera.001", 16.0 / 9.0, 1352},
        {"FBX/huesitos.fbx", 1, "Camera", 16.0 / 9.0, 120},
        {"FBX/animation_with_skeleton.fbx", 1, "Camera", 1.5, 2112},
        {"FBX/cubes_with_names.fbx", 1, "Producer Perspective", 4.0 / 3.0, 420},
        {"Collada/cube_triangulate.dae", 2, "Camera", 1.0, 12},
    };
    size_t c;
    for (c = 0; c < sizeof cases / sizeof cases[0]; ++c) {
        char path[1024], name[1024];
        int i, sane = 1;
        snprintf(path, sizeof path, "%s/%s", models, cases[c].file);
        if (!CHECKF(mg.loadFile(path) == 0, "%s", path))
            continue;
        CHECKF(mg.camerasCount() == cases[c].cameras, "%s: %d cameras", cases[c].file, mg.camerasCount());
        CHECKF(mg.cameraName(0, name, sizeof name) == 0 && strcmp(name, cases[c].firstCamera) == 0, "%s: %s",
               cases[c].file, name);
        CHECKF(near(mg.getCameraAspectRatio(), cases[c].aspect, 1e-5), "%s: aspect %g", cases[c].file,
               mg.getCameraAspectRatio());
        CHECK(mg.renderState() == 0);
        CHECKF(mg.primitivesCount() == cases[c].primitives, "%s: %d records", cases[c].file, mg.primitivesCount());
        for (i = 0; i < mg.primitivesCount() && sane; ++i) {
            ScenePrimitive p;
            sane = mg.getPrimitive(i, &p) == 0 && p.vertexCount == 3 && saneRecord(&p, 0);
            CHECKF(sane, "%s: record %d", cases[c].file, i);
        }
    }
    mg.cleanup();
}

/* The spider's textures are stored as paths of another machine; copied
 * beside the model, they are found by their last part. */
static void testTexturesBesideModel(const char *models)
{
    static const char *images[] = {"drkwood2.jpg", "wal67ar_small.jpg", "engineflare1.jpg", "SpiderTex.jpg"};
    char folder[512], from[1024], to[1024], name[1024];
    int i, used[4] = {0, 0, 0, 0};
    size_t k;
    pathIn(folder, sizeof folder, "spider");
    mkdir(folder, 0700);
    snprintf(from, sizeof from, "%s/FBX/spider.fbx", models);
    snprintf(to, sizeof to, "%s/spider.fbx", folder);
    copyFile(from, to);
    for (k = 0; k < 4; ++k) {
        snprintf(from, sizeof from, "%s/OBJ/%s", models, images[k]);
        snprintf(to, sizeof to, "%s/%s", folder, images[k]);
        copyFile(from, to);
    }
    snprintf(to, sizeof to, "%s/spider.fbx", folder);
    CHECK(mg.loadFile(to) == 0);
    for (k = 0; k < 4; ++k) {
        snprintf(to, sizeof to, "%s/%s", folder, images[k]);
        CHECKF(mg.getTextureFile((int)k, name, sizeof name) == 0 && strcmp(name, to) == 0, "texture %d: %s",
               (int)k, name);
    }
    CHECK(mg.getTextureFile(4, name, sizeof name) == -1);
    CHECK(mg.renderState() == 0);
    CHECK(mg.primitivesCount() == 1368);
    for (i = 0; i < mg.primitivesCount(); ++i) {
        ScenePrimitive p;
        mg.getPrimitive(i, &p);
        CHECKF(saneRecord(&p, 4) && p.textureIndex >= 0 && p.hasUV, "record %d", i);
        if (p.textureIndex >= 0)
            used[p.textureIndex] = 1;
    }
    CHECK(used[0] && used[1] && used[2] && used[3]);
    mg.cleanup();
}

/* A texture embedded in the model is written out beside it. */
static void testEmbeddedTexture(const char *models)
{
    char from[1024], model[1024], written[1024], name[1024];
    size_t size = 0;
    char *data;
    snprintf(from, sizeof from, "%s/FBX/box_orphant_embedded_texture.fbx", models);
    pathIn(model, sizeof model, "boxed.fbx");
    copyFile(from, model);
    pathIn(written, sizeof written, "boxed.fbm/GridGrey.tga");
    CHECK(mg.loadFile(model) == 0);
    CHECK(mg.getTextureFile(0, name, sizeof name) == 0 && strcmp(name, written) == 0);
    data = readBytes(written, &size);
    CHECKF(data != NULL && size == 9026, "%s: %d bytes", written, (int)size);
    free(data);
    CHECK(mg.renderState() == 0 && mg.primitivesCount() == 12);
    /* Loading again keeps the file that is there. */
    CHECK(mg.loadFile(model) == 0);
    CHECK(mg.getTextureFile(0, name, sizeof name) == 0 && strcmp(name, written) == 0);
    mg.cleanup();
}

/* Damaged and foreign files: the load fails or gives sane records; the
 * library never crashes. */
static void testDamagedFiles(const char *models)
{
    char boxPath[1024], path[1024], *box, *text;
    size_t boxSize = 0, k;
    static const double cuts[] = {0.0, 0.1, 0.33, 0.5, 0.9, 0.99};
    static const char binaryHeader[] = "Kaydara FBX Binary  \0\x1a\0\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff";
    static const char garbage[] = "this is no scene at all\n\x01\x02\x03";
    int variant = 0;

    snprintf(boxPath, sizeof boxPath, "%s/FBX/box.fbx", models);
    box = readBytes(boxPath, &boxSize);
    if (!CHECK(box != NULL))
        return;

#define TRY(bytes, size)                                                          \
    do {                                                                          \
        char file[64];                                                            \
        snprintf(file, sizeof file, "damaged%d.fbx", variant++);                  \
        pathIn(path, sizeof path, file);                                          \
        writeBytes(path, (bytes), (size));                                        \
        tryLoad(path);                                                            \
    } while (0)

    for (k = 0; k < sizeof cuts / sizeof cuts[0]; ++k) {
        TRY(box, (size_t)(boxSize * cuts[k]));
        TRY(cameraScene, (size_t)((sizeof cameraScene - 1) * cuts[k]));
    }
    TRY(binaryHeader, sizeof binaryHeader - 1);
    TRY(garbage, sizeof garbage - 1);
    /* Bytes changed inside the binary file. */
    for (k = 0; k < 8; ++k) {
        size_t at;
        char *copy = malloc(boxSize);
        memcpy(copy, box, boxSize);
        for (at = 23 + k * 7; at < boxSize; at += 97 + k * 13)
            copy[at] ^= (char)(0x5a + k);
        TRY(copy, boxSize);
        free(copy);
    }
    /* Text scenes whose numbers lie: an index past the points, a count
     * beyond the data, an empty list. */
    {
        static const char *const swaps[][2] = {
            {"a: 0,1,2,-4", "a: 0,1,9,-4"},
            {"Vertices: *12", "Vertices: *100000"},
            {"a: -1,0,-1,1,0,-1,1,0,1,-1,0,1", "a: "},
            {"FieldOfView\", \"\", \"A\",40", "FieldOfView\", \"\", \"A\",-1e400"},
            {"UnitScaleFactor\", \"double\", \"Number\", \"\",2.5", "UnitScaleFactor\", \"double\", \"Number\", \"\",0"},
        };
        for (k = 0; k < sizeof swaps / sizeof swaps[0]; ++k) {
            const char *at = strstr(cameraScene, swaps[k][0]);
            size_t head, size;
            if (!CHECKF(at != NULL, "%s", swaps[k][0]))
                continue;
            head = (size_t)(at - cameraScene);
            size = sizeof cameraScene + strlen(swaps[k][1]);
            text = malloc(size);
            snprintf(text, size, "%.*s%s%s", (int)head, cameraScene, swaps[k][1], at + strlen(swaps[k][0]));
            TRY(text, strlen(text));
            free(text);
        }
    }
    /* Embedded images whose base64 text is damaged. */
    {
        char from[1024];
        size_t size = 0;
        char *model;
        snprintf(from, sizeof from, "%s/FBX/embedded_ascii/box_embedded_texture_fragmented.fbx", models);
        model = readBytes(from, &size);
        if (CHECK(model != NULL)) {
            char *content = strstr(model, "Content:");
            char *quote = content ? strchr(content, '"') : NULL;
            static const char strays[] = {' ', '-', '<', '=', (char)0xe6};
            if (CHECK(quote != NULL && quote + 200 < model + size)) {
                const char kept = quote[100];
                for (k = 0; k < sizeof strays; ++k) {
                    quote[100] = strays[k];
                    TRY(model, size);
                }
                /* One letter less: the padded text no longer fills its
                 * last group of four. */
                quote[100] = kept;
                memmove(quote + 100, quote + 101, size - (size_t)(quote + 101 - model));
                TRY(model, size - 1);
            }
        }
        free(model);
    }
#undef TRY
    free(box);

    /* No regular file: a folder, a pipe (which must not hold the load). */
    pathIn(path, sizeof path, "folder.fbx");
    mkdir(path, 0700);
    CHECK(mg.loadFile(path) == -1);
    pathIn(path, sizeof path, "pipe.fbx");
    CHECK(mkfifo(path, 0600) == 0);
    CHECK(mg.loadFile(path) == -1);
    mg.cleanup();
}

static void tryLoad(const char *path)
{
    if (mg.loadFile(path) == 0) {
        int i, count;
        CHECKF(mg.renderState() == 0, "%s", path);
        count = mg.primitivesCount();
        for (i = 0; i < count; ++i) {
            ScenePrimitive p;
            CHECKF(mg.getPrimitive(i, &p) == 0 && saneRecord(&p, 1 << 20), "%s: record %d", path, i);
        }
    } else {
        CHECKF(mg.camerasCount() == 0 && mg.renderState() == -1, "%s", path);
    }
}

int main(int argc, char **argv)
{
    void *library;
    if (argc != 3) {
        fprintf(stderr, "usage: %s <libmeshgate.so> <models folder>\n", argv[0]);
        return 2;
    }
    library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        fprintf(stderr, "FAIL cannot load %s: %s\n", argv[1], dlerror());
        return 1;
    }
    if (!bind(library))
        return 1;
    snprintf(workFolder, sizeof workFolder, "%s/meshgate-XXXXXX", getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp");
    if (!mkdtemp(workFolder)) {
        fprintf(stderr, "FAIL cannot make a folder: %s\n", strerror(errno));
        return 1;
    }

    testBeforeAnyScene();
    testCameraScene();
    testLongAndMissingNames();
    testModels(argv[2]);
    testTexturesBesideModel(argv[2]);
    testEmbeddedTexture(argv[2]);
    testDamagedFiles(argv[2]);

    removeTree(workFolder);
    dlclose(library);
    if (failures) {
        fprintf(stderr, "%d checks failed\n", failures);
        return 1;
    }
    printf("all checks passed\n");
    return 0;
}
