#include "testsupport.h"

#include "polygonextractor.h"

#include <assimp/mesh.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <memory>
#include <vector>

using meshgate::PolygonExtractor;
using meshgate::SceneMatrix;

namespace {

// A mesh of the given points and faces, owned as the importer owns its
// meshes (the mesh frees its arrays).
std::unique_ptr<aiMesh> makeMesh(std::initializer_list<aiVector3D> points,
                                 std::initializer_list<std::vector<unsigned>> faces)
{
    auto mesh = std::make_unique<aiMesh>();
    mesh->mNumVertices = unsigned(points.size());
    mesh->mVertices = new aiVector3D[points.size()];
    std::copy(points.begin(), points.end(), mesh->mVertices);
    mesh->mNumFaces = unsigned(faces.size());
    mesh->mFaces = new aiFace[faces.size()];
    unsigned f = 0;
    for (const std::vector<unsigned> &indices : faces) {
        aiFace &face = mesh->mFaces[f++];
        face.mNumIndices = unsigned(indices.size());
        face.mIndices = indices.empty() ? nullptr : new unsigned[indices.size()];
        std::copy(indices.begin(), indices.end(), face.mIndices);
    }
    return mesh;
}

// Nothing moves: output and source coordinates are the scene's.
PolygonExtractor plainExtractor()
{
    return PolygonExtractor(SceneMatrix(), SceneMatrix(), SceneMatrix(), SceneMatrix(), true);
}

} // namespace

class TestPolygonExtractor : public QObject
{
    Q_OBJECT

private slots:
    void cornersBeyondFourMakeAFan();
    void pointsLinesAndEmptyFaces();
    void brokenCornersGiveNoRecord();
    void recordFields();
    void sourceThroughTheInputCamera();
    void stopsAtTheLimit();
};

// A pentagon cannot sit in four slots: it becomes the triangles of a fan
// around its first corner, which cover it.
void TestPolygonExtractor::cornersBeyondFourMakeAFan()
{
    const auto mesh = makeMesh({{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {1, 2, 0}, {0, 1, 0}, {5, 5, 5}},
                               {{0, 1, 2, 3, 4}, {0, 1, 2, 3}});
    std::vector<ScenePrimitive> records;
    plainExtractor().extract(*mesh, SceneMatrix(), -1, records, 100);

    QCOMPARE(records.size(), std::size_t(4));
    const unsigned fan[3][3] = {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}};
    for (int t = 0; t < 3; ++t) {
        QCOMPARE(records[t].vertexCount, 3);
        for (int k = 0; k < 3; ++k)
            QCOMPARE(records[t].vertices[k].position[0], mesh->mVertices[fan[t][k]].x);
        // The fourth slot is left empty.
        const ScenePrimitiveVertex empty{};
        QVERIFY(std::memcmp(&records[t].vertices[3], &empty, sizeof empty) == 0);
    }
    QCOMPARE(records[3].vertexCount, 4);
    QCOMPARE(records[3].vertices[3].position[1], 2.0f);
}

// Points and lines keep their count (and are counted for the caller's
// message); a face without corners gives nothing.
void TestPolygonExtractor::pointsLinesAndEmptyFaces()
{
    const auto mesh = makeMesh({{0, 0, 1}, {1, 0, 3}, {2, 0, 5}}, {{}, {0}, {1, 2}, {0, 1, 2}});
    std::vector<ScenePrimitive> records;
    const std::size_t pointsAndLines = plainExtractor().extract(*mesh, SceneMatrix(), -1, records, 100);

    QCOMPARE(pointsAndLines, std::size_t(2));
    QCOMPARE(records.size(), std::size_t(3));
    QCOMPARE(records[0].vertexCount, 1);
    QCOMPARE(records[0].meanDepth, 1.0f);
    QCOMPARE(records[1].vertexCount, 2);
    QCOMPARE(records[1].meanDepth, 4.0f);
    QCOMPARE(records[2].vertexCount, 3);
    QCOMPARE(records[2].meanDepth, 3.0f);
}

// A corner index past the points, or a corner on the camera's own plane
// (no finite projection), drops the polygon rather than writing garbage.
void TestPolygonExtractor::brokenCornersGiveNoRecord()
{
    const auto mesh = makeMesh({{0, 0, -2}, {1, 0, -2}, {0, 1, -2}, {0, 0, 0}},
                               {{0, 1, 7}, {0, 1, 3}, {0, 1, 2}});
    std::vector<ScenePrimitive> records;
    const PolygonExtractor extractor(SceneMatrix::perspective(90, 1, 1, 10), SceneMatrix(), SceneMatrix(),
                                     SceneMatrix(), true);
    extractor.extract(*mesh, SceneMatrix(), -1, records, 100);

    QCOMPARE(records.size(), std::size_t(1));
    QCOMPARE(records[0].vertices[1].output[0], 0.5f);
}

// Position in the mesh's own space; output through the node's transform
// and the camera; UV of the first set; the normal's tip through the same
// transforms; points and lines have no normal (the importer marks it not a
// number) and keep zero.
void TestPolygonExtractor::recordFields()
{
    auto mesh = makeMesh({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{0, 1, 2}});
    mesh->mTextureCoords[0] = new aiVector3D[3]{{0.25f, 0.5f, 0}, {1, 0, 0}, {0, 1, 0}};
    mesh->mNumUVComponents[0] = 2;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    mesh->mNormals = new aiVector3D[3]{{0, 0, 1}, {0, 0, 1}, {nan, nan, nan}};

    std::vector<ScenePrimitive> records;
    const SceneMatrix global = SceneMatrix::translation(10, 0, 0) * SceneMatrix::scaling(2);
    plainExtractor().extract(*mesh, global, 3, records, 100);

    QCOMPARE(records.size(), std::size_t(1));
    const ScenePrimitive &r = records[0];
    QCOMPARE(r.hasUV, 1);
    QCOMPARE(r.hasNormals, 1);
    QCOMPARE(r.textureIndex, 3);
    QCOMPARE(r.vertices[0].position[0], 1.0f);
    QCOMPARE(r.vertices[0].output[0], 12.0f);
    QCOMPARE(r.vertices[2].output[2], 2.0f);
    QCOMPARE(r.vertices[0].u, 0.25f);
    QCOMPARE(r.vertices[0].v, 0.5f);
    QCOMPARE(r.vertices[0].normal[2], 2.0f);
    QCOMPARE(r.vertices[2].normal[0], 0.0f);
    QCOMPARE(r.vertices[2].normal[2], 0.0f);
    QCOMPARE(r.meanDepth, float(2.0 / 3.0));

    // Without UV and normals, both flags are 0 and the fields zero.
    auto bare = makeMesh({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{0, 1, 2}});
    records.clear();
    plainExtractor().extract(*bare, SceneMatrix(), -1, records, 100);
    QCOMPARE(records[0].hasUV, 0);
    QCOMPARE(records[0].hasNormals, 0);
    QCOMPARE(records[0].textureIndex, -1);
    QCOMPARE(records[0].vertices[0].u, 0.0f);
}

void TestPolygonExtractor::sourceThroughTheInputCamera()
{
    const auto mesh = makeMesh({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, {{0, 1, 2}});
    std::vector<ScenePrimitive> records;
    const PolygonExtractor other(SceneMatrix(), SceneMatrix(), SceneMatrix::scaling(0.5),
                                 SceneMatrix::translation(1, 1, 0), false);
    other.extract(*mesh, SceneMatrix(), -1, records, 100);
    QCOMPARE(records[0].vertices[1].output[0], 4.0f);
    QCOMPARE(records[0].vertices[1].source[0], 2.5f);
    QCOMPARE(records[0].vertices[1].source[1], 3.0f);

    // The same camera for both: the source is the output, whatever the
    // input matrices hold.
    records.clear();
    const PolygonExtractor same(SceneMatrix(), SceneMatrix(), SceneMatrix::scaling(0.5), SceneMatrix(), true);
    same.extract(*mesh, SceneMatrix(), -1, records, 100);
    QCOMPARE(records[0].vertices[1].source[0], 4.0f);
}

void TestPolygonExtractor::stopsAtTheLimit()
{
    const auto mesh = makeMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 2, 0}},
                               {{0, 1, 2}, {0, 1, 2, 3, 4}, {0, 1, 2}});
    std::vector<ScenePrimitive> records;
    plainExtractor().extract(*mesh, SceneMatrix(), -1, records, 3);
    QCOMPARE(records.size(), std::size_t(3));
}

ORBEL_TEST_MAIN(TestPolygonExtractor)
#include "tst_polygonextractor.moc"
