// Scenes: the 3DS reader, the post-processing (normals, tangents, transparent split), the cache,
// reading from archives, and the vector operations.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scene/scene.h"
#include "scene/vector.h"
#include "scene_builders.h"
#include "test_support.h"

namespace {

// Compares three floats with an absolute tolerance of 1e-6; `what` labels the failing triple.
void expectTriple(const float* actual, float x, float y, float z, const char* what) {
    EXPECT_NEAR(actual[0], x, 1e-6f) << what;
    EXPECT_NEAR(actual[1], y, 1e-6f) << what;
    EXPECT_NEAR(actual[2], z, 1e-6f) << what;
}

// A scene of one object built in memory: positions, polygons as vertex lists, and per corner (u, v)
// when `uvs` is given (the object then counts one texture coordinate set).
Scene3ds* sceneOf(const std::vector<std::vector<float>>& positions, const std::vector<std::vector<int>>& polygons,
                  const std::vector<std::vector<std::vector<float>>>& uvs = {}) {
    // calloc leaves every count and pointer of the scene at zero before appendObject adds the
    // single object.
    Scene3ds* scene = (Scene3ds*)calloc(1, sizeof(Scene3ds));
    SceneObject* object = appendObject(scene);
    object->vertexCount = (int)positions.size();
    // Vertices start zeroed, so normals, tangents and weights hold 0 until computeNormals runs.
    object->vertices = (SceneVertex*)calloc(positions.size(), sizeof(SceneVertex));
    // Copies 12 bytes, three floats, so each position vector must hold at least three entries.
    for (size_t i = 0; i < positions.size(); i++) memcpy(object->vertices[i].position, positions[i].data(), 12);
    // All corners share one block. A triangle and a quad need 7 corners.
    size_t corners = 0;
    for (const auto& p : polygons) corners += p.size();
    object->faceCount = (int)polygons.size();
    object->faces = (SceneFace*)calloc(polygons.size(), sizeof(SceneFace));
    // Faces point into this block at running offsets. With {0,1,2} and {0,3,1}, face 1 starts at
    // cornerStore + 3.
    object->cornerStore = (FaceCorner*)calloc(corners, sizeof(FaceCorner));
    FaceCorner* next = object->cornerStore;
    for (size_t f = 0; f < polygons.size(); f++) {
        SceneFace* face = &object->faces[f];
        // Corner counts and vertex indices are stored as 16-bit values, so inputs must stay below
        // 65536.
        face->cornerCount = (uint16_t)polygons[f].size();
        face->corners = next;
        for (size_t k = 0; k < polygons[f].size(); k++, next++) {
            next->vertexIndex = (uint16_t)polygons[f][k];
            // When given, `uvs` is indexed [face][corner] and must mirror `polygons` exactly.
            if (!uvs.empty()) {
                next->u = uvs[f][k][0];
                next->v = uvs[f][k][1];
            }
        }
    }
    // One texture coordinate set only when uvs were passed; the tangent tests expect no tangents
    // otherwise.
    object->uvSetCount = uvs.empty() ? 0 : 1;
    return scene;
}

// Each test gets its own temporary directory. `read` passes the bytes and a path in that directory
// to readScene; the file name is what the warnings quote, as plane.3ds shows.
class SceneTest : public ::testing::Test {
protected:
    TempDir dir;
    Scene3ds* read(const std::string& bytes, std::string* warnings = nullptr, const std::string& name = "s.3ds") {
        return readScene(dir.file(name), bytes, warnings);
    }
};

// One file holds three materials, a mesh object with two texture coordinate chunks, and a light
// object. The test checks material order, face grouping, the transparent split and which
// coordinate chunk wins.
TEST_F(SceneTest, Reads3dsObjectsMaterialsGroupsAndTextureCoordinates) {
    // materials: "Glass" (transparent), "Wood" twice (the later one has a map), in file order
    std::string mesh = vertices3ds({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {0, 0, 1}}) +
                       faces3ds({{0, 1, 2}, {1, 2, 3}, {0, 2, 3}},
                                group3ds("WOOD", {0, 2}) + group3ds("glass", {1}) + group3ds("nowhere", {2})) +
                       texcoords3ds({{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}}) +
                       texcoords3ds({{0.1f, 0.2f}, {0.3f, 0.4f}, {0.5f, 0.6f}, {0.7f, 0.8f}});
    // The light object is built from the name Omni01 and three floats; it becomes the second
    // object.
    std::string light = chunk3ds(0x4000, cstr("Omni01") + chunk3ds(0x4600, lef(1) + lef(2) + lef(3)));
    std::string body = material3ds("Glass", 0.5f) + material3ds("Wood") + material3ds("Wood", 0, "wood.tga") +
                       object3ds("Box", mesh) + light;
    std::string warnings;
    Scene3ds* scene = read(file3ds(body), &warnings);
    ASSERT_TRUE(scene);
    EXPECT_EQ(warningLines(warnings), 0) << warnings;
    EXPECT_EQ(scene->format, SCENE_FORMAT_3DS);
    // Two objects: the Box and the light.
    ASSERT_EQ(scene->objectCount, 2);
    ASSERT_EQ(scene->materialCount, 3);

    // newest material first; the later "Wood" has the map
    Material* wood = scene->materials;
    EXPECT_STREQ(wood->name, "Wood");
    EXPECT_STREQ(wood->textureFile, "wood.tga");
    EXPECT_EQ(wood->textureRef, 1);
    EXPECT_EQ(wood->next->textureFile, nullptr);
    EXPECT_EQ(wood->next->textureRef, 0);
    Material* glass = wood->next->next;
    EXPECT_STREQ(glass->name, "Glass");
    EXPECT_FLOAT_EQ(glass->transparency, 0.5f);
    // No colour chunks were given, so the defaults of 0.7 diffuse and shininess 1 show.
    expectTriple(wood->diffuse, 0.7f, 0.7f, 0.7f, "default diffuse");
    EXPECT_FLOAT_EQ(wood->shininess, 1.0f);

    const SceneObject* box = &scene->objects[0];
    EXPECT_STREQ(box->name, "Box");
    ASSERT_EQ(box->vertexCount, 4);
    // The file position (1, 2, 3) reads as (1, 3, -2): the file's z becomes y, and the file's y
    // becomes negated z.
    expectTriple(box->vertices[0].position, 1, 3, -2, "Z-up becomes Y-up");
    // Both coordinate chunks are counted, even though only the last one supplies the corner
    // values.
    EXPECT_EQ(box->uvSetCount, 2);
    // face 1 (glass) moved out; faces 0 and 2 keep their order; face 2's group "nowhere" cleared it
    ASSERT_EQ(box->faceCount, 2);
    ASSERT_EQ(box->transparentFaceCount, 1);
    EXPECT_EQ(scene->transparentObjectCount, 1);
    EXPECT_EQ(box->faces[0].material, wood);
    EXPECT_EQ(box->faces[1].material, nullptr);
    // Face 2 has vertices 0, 2, 3, so its corner 1 is vertex 2.
    EXPECT_EQ(box->faces[1].corners[1].vertexIndex, 2);
    EXPECT_EQ(box->transparentFaces[0].material, glass);
    EXPECT_EQ(box->faces[0].cornerCount, 3);
    EXPECT_EQ(box->faces[0].flags, 7);
    EXPECT_EQ(box->faces[0].tagIndex, 0);
    // corners take (u, v) from the texture coordinate chunk read last
    const FaceCorner* c = box->transparentFaces[0].corners;  // vertices 1, 2, 3
    EXPECT_FLOAT_EQ(c[0].u, 0.3f);
    EXPECT_FLOAT_EQ(c[2].v, 0.8f);

    // a named object that holds a light has no geometry
    EXPECT_STREQ(scene->objects[1].name, "Omni01");
    EXPECT_EQ(scene->objects[1].vertexCount, 0);
    EXPECT_EQ(scene->objects[1].faceCount, 0);
}

// Each of the five sub-blocks holds two colour or percentage chunks, and within each the later one
// wins. The 24-bit bytes are divided by 255, so ff, 00, 33 give 1, 0, 0.2. The integer 25 gives
// 0.25. For transparency, the integer 50 is overridden by the later float 0.125.
TEST_F(SceneTest, ColourAndPercentageChunksLastOneWins) {
    std::string colours = chunk3ds(0xA010, chunk3ds(0x0010, lef(0.1f) + lef(0.2f) + lef(0.3f)) +
                                               chunk3ds(0x0011, std::string("\xff\x00\x33", 3))) +
                          chunk3ds(0xA020, chunk3ds(0x0013, lef(0.25f) + lef(0.5f) + lef(1))) +
                          chunk3ds(0xA030, chunk3ds(0x0012, std::string("\x00\xff\x00", 3)) + chunk3ds(0x0999, "x")) +
                          chunk3ds(0xA040, chunk3ds(0x0030, le16(25))) +
                          chunk3ds(0xA050, chunk3ds(0x0030, le16(50)) + chunk3ds(0x0031, lef(0.125f)));
    Scene3ds* scene = read(file3ds(material3ds("M", 0, "", colours)));
    ASSERT_TRUE(scene);
    const Material* m = scene->materials;
    expectTriple(m->ambient, 1, 0, 0.2f, "24-bit colour after a float colour");
    expectTriple(m->diffuse, 0.25f, 0.5f, 1, "linear float colour");
    expectTriple(m->specular, 0, 1, 0, "linear 24-bit colour, unknown sub-chunk skipped");
    EXPECT_FLOAT_EQ(m->shininess, 0.25f);
    EXPECT_FLOAT_EQ(m->transparency, 0.125f);
}

// Two coordinates for four vertices give one warning line naming the file and the object. Vertices
// 2 and 3 keep (0, 0).
TEST_F(SceneTest, ShortTextureCoordinateSetLeavesZeroAndWarnsOnce) {
    std::string mesh = vertices3ds({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}) +
                       faces3ds({{0, 1, 2}, {1, 3, 2}}) + texcoords3ds({{0.5f, 0.25f}, {1, 1}});
    std::string warnings;
    Scene3ds* scene = read(file3ds(object3ds("Plane", mesh)), &warnings, "plane.3ds");
    ASSERT_TRUE(scene);
    EXPECT_EQ(warningLines(warnings), 1) << warnings;
    EXPECT_NE(warnings.find("plane.3ds"), std::string::npos) << warnings;
    EXPECT_NE(warnings.find("'Plane' has 2 texture coordinates for 4 vertices"), std::string::npos) << warnings;
    const SceneFace* f = scene->objects[0].faces;
    EXPECT_FLOAT_EQ(f[0].corners[0].u, 0.5f);
    EXPECT_FLOAT_EQ(f[0].corners[0].v, 0.25f);
    EXPECT_FLOAT_EQ(f[0].corners[2].u, 0.0f);  // vertex 2 has no entry
    EXPECT_FLOAT_EQ(f[1].corners[1].v, 0.0f);  // vertex 3 neither
}

// Names of 300 characters are cut to SCENE_NAME_MAX. The material's extra "x" and the texture's
// ".tga" fall beyond the cut, so all three stored names equal `cut`.
TEST_F(SceneTest, LongNamesAreCutAndTheFieldsAfterThemStillRead) {
    std::string longName(300, 'n');
    std::string cut(SCENE_NAME_MAX, 'n');
    std::string mesh = vertices3ds({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}) + faces3ds({{0, 1, 2}}, group3ds(longName, {0}));
    Scene3ds* scene = read(file3ds(material3ds(longName + "x", 0, longName + ".tga") + object3ds(longName, mesh)));
    ASSERT_TRUE(scene);
    EXPECT_EQ(std::string(scene->objects[0].name), cut);
    EXPECT_EQ(std::string(scene->materials->name), cut);
    EXPECT_EQ(std::string(scene->materials->textureFile), cut);
    // the mesh after the name was found, and the group (cut the same way) met its material
    EXPECT_EQ(scene->objects[0].vertexCount, 3);
    EXPECT_EQ(scene->objects[0].faces[0].material, scene->materials);
}

// Face 0 has edges (0,1,0) and (-1,0,0), whose cross product is (0,0,1); face 1 gives (1,0,0).
// Vertex 0 lies on both faces and gets their mean (0.5, 0, 0.5) with weight 1/2. Vertex 2 lies on
// one face and gets weight 1.
TEST(ScenePost, FaceAndVertexNormals) {
    // two faces at a right angle share the edge 0-1: normals (0, 0, 1) and (1, 0, 0)
    Scene3ds* scene = sceneOf({{0, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, 0, -1}}, {{0, 1, 2}, {0, 3, 1}});
    computeNormals(scene);
    const SceneObject* o = &scene->objects[0];
    expectTriple(o->faces[0].normal, 0, 0, 1, "counter-clockwise triangle");
    expectTriple(o->faces[1].normal, 1, 0, 0, "second face");
    expectTriple(o->vertices[0].normal, 0.5f, 0, 0.5f, "mean of the two, not rescaled");
    EXPECT_FLOAT_EQ(o->vertices[0].normalWeight, 0.5f);
    expectTriple(o->vertices[2].normal, 0, 0, 1, "one face");
    EXPECT_FLOAT_EQ(o->vertices[2].normalWeight, 1.0f);
    sceneFree(scene);

    // a quad: every corner, also the fourth, gets the normal of the first three
    scene = sceneOf({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2, 3}});
    computeNormals(scene);
    expectTriple(scene->objects[0].vertices[3].normal, 0, 0, 1, "fourth corner");
    sceneFree(scene);
}

// Face 1 is degenerate in each case and must get a zero normal. Any vertex that touches it must
// stay finite, even when a NaN or infinite position is involved.
TEST(ScenePost, DegenerateFacesGiveZeroNormalsAndNothingToTheirVertices) {
    struct Case {
        const char* name;
        std::vector<float> a, b, c;
    } cases[] = {
        {"collinear", {0, 0, 0}, {1, 1, 1}, {2, 2, 2}},
        {"one point", {3, 3, 3}, {3, 3, 3}, {3, 3, 3}},
        {"two equal points", {0, 0, 0}, {0, 0, 0}, {0, 5, 0}},
        {"NaN position", {NAN, 0, 0}, {1, 0, 0}, {0, 1, 0}},
        {"infinite position", {INFINITY, 0, 0}, {1, 0, 0}, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        // vertex 0 is shared with a sound face; vertices 3 and 4 only with the degenerate one
        Scene3ds* scene = sceneOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, c.a, c.b, c.c},
                                  {{0, 1, 2}, {3, 4, 5}, {0, 4, 5}},
                                  {{{0, 0}, {1, 0}, {0, 1}}, {{0, 0}, {1, 0}, {0, 1}}, {{0, 0}, {1, 0}, {0, 1}}});
        SceneObject* o = &scene->objects[0];
        computeNormals(scene);
        expectTriple(o->faces[1].normal, 0, 0, 0, c.name);
        for (int v = 0; v < o->vertexCount; v++)
            for (int k = 0; k < 3; k++) {
                // Normal, tangent, bitangent and weight are all checked on every vertex, so a NaN
                // cannot spread from the bad face to its neighbours.
                EXPECT_TRUE(isfinite(o->vertices[v].normal[k])) << c.name << " vertex " << v;
                EXPECT_TRUE(isfinite(o->vertices[v].tangent[k])) << c.name << " vertex " << v;
                EXPECT_TRUE(isfinite(o->vertices[v].bitangent[k])) << c.name << " vertex " << v;
                EXPECT_TRUE(isfinite(o->vertices[v].normalWeight)) << c.name << " vertex " << v;
            }
        // Vertex 1 lies only on the sound face 0, so it must get exactly that face's normal and
        // weight.
        expectTriple(o->vertices[1].normal, 0, 0, 1, c.name);
        EXPECT_FLOAT_EQ(o->vertices[1].normalWeight, 1.0f) << c.name;
        // vertex 3 lies on the degenerate face only: it was given nothing
        expectTriple(o->vertices[3].normal, 0, 0, 0, c.name);
        EXPECT_EQ(o->vertices[3].normalWeight, 0.0f) << c.name;
        sceneFree(scene);
    }
}

// The edges are (2,0,0) and (0,3,0), and the texture deltas (1,0) and (0,1) have determinant 1. So
// the tangent is the u edge (2,0,0) and the bitangent the v edge (0,3,0), not rescaled.
TEST(ScenePost, TangentFramesAndDegenerateMappings) {
    float p0[3] = {0, 0, 0}, p1[3] = {2, 0, 0}, p2[3] = {0, 3, 0};
    float uv0[2] = {0, 0}, uv1[2] = {1, 0}, uv2[2] = {0, 1};
    float t[3] = {9, 9, 9}, b[3] = {9, 9, 9};
    ASSERT_TRUE(triangleTangents(p0, p1, p2, uv0, uv1, uv2, t, b));
    expectTriple(t, 2, 0, 0, "tangent follows u");
    expectTriple(b, 0, 3, 0, "bitangent follows v");
    float same[2] = {0.5f, 0.5f};
    float t2[3] = {9, 9, 9}, b2[3] = {9, 9, 9};
    // Identical texture coordinates give determinant 0. The call returns false and must leave both
    // outputs untouched.
    EXPECT_FALSE(triangleTangents(p0, p1, p2, same, same, same, t2, b2));
    expectTriple(t2, 9, 9, 9, "unchanged");
    expectTriple(b2, 9, 9, 9, "unchanged");
    float tiny[2] = {0.001f, 0}, tiny2[2] = {0, 0.001f};  // det 1e-6: degenerate
    // Determinant 0.001 × 0.001 = 1e-6 must also count as degenerate.
    EXPECT_FALSE(triangleTangents(p0, p1, p2, uv0, tiny, tiny2, t2, b2));

    // the second face uses vertex 0 again with a degenerate mapping: it must not wipe the frame
    // the first face gave, and frames come out unit length
    Scene3ds* scene = sceneOf({{0, 0, 0}, {2, 0, 0}, {0, 3, 0}, {0, 0, 1}}, {{0, 1, 2}, {0, 2, 3}},
                              {{{0, 0}, {1, 0}, {0, 1}}, {{0, 0}, {0, 0}, {0, 0}}});
    // Through computeNormals, vertex 0 ends with the unit tangent (1,0,0) from face 0, even though
    // face 1 maps all of its corners to one point.
    computeNormals(scene);
    const SceneVertex* v = scene->objects[0].vertices;
    expectTriple(v[0].tangent, 1, 0, 0, "vertex 0 keeps the first face's tangent");
    expectTriple(v[0].bitangent, 0, 1, 0, "and bitangent");
    expectTriple(v[3].tangent, 0, 0, 0, "only a degenerate face: no tangent");
    sceneFree(scene);

    // objects without texture coordinates get no tangents at all
    scene = sceneOf({{0, 0, 0}, {2, 0, 0}, {0, 3, 0}}, {{0, 1, 2}});
    // Built without uvs, so uvSetCount is 0 and the tangents stay zero.
    computeNormals(scene);
    expectTriple(scene->objects[0].vertices[0].tangent, 0, 0, 0, "no uv set");
    sceneFree(scene);
}

// Faces 0 and 2 use the half-transparent material, face 1 the solid one, and face 3 none.
// Afterwards faces 1 and 3 stay opaque and faces 0 and 2 become transparent, each in original
// order. Face 3 is {2,1,0}, so its corner 0 is vertex 2; faces 0 and 2 give corner values 1 and 1.
TEST(ScenePost, TransparentSplitKeepsOrder) {
    Scene3ds* scene = sceneOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {2, 1, 0}});
    appendObject(scene);  // an empty object stays untouched
    Material* clear = newMaterial();
    clear->transparency = 0.5f;
    Material* solid = newMaterial();
    SceneObject* o = &scene->objects[0];
    o->faces[0].material = clear;
    o->faces[1].material = solid;
    o->faces[2].material = clear;
    splitTransparentFaces(scene);
    o = &scene->objects[0];
    ASSERT_EQ(o->faceCount, 2);
    ASSERT_EQ(o->transparentFaceCount, 2);
    EXPECT_EQ(scene->transparentObjectCount, 1);
    EXPECT_EQ(o->faces[0].material, solid);
    EXPECT_EQ(o->faces[1].material, nullptr);
    EXPECT_EQ(o->faces[1].corners[0].vertexIndex, 2);
    EXPECT_EQ(o->transparentFaces[0].corners[1].vertexIndex, 1);
    EXPECT_EQ(o->transparentFaces[1].corners[0].vertexIndex, 1);
    EXPECT_EQ(scene->objects[1].transparentFaces, nullptr);
    free(clear);
    free(solid);
    sceneFree(scene);
}

// The first vertex's x and the object name both carry n, so a test can tell which file a loaded
// scene came from (o5, x = 5).
std::string tinyScene(int n) {
    std::string mesh = vertices3ds({{(float)n, 0, 0}, {1, 0, 0}, {0, 1, 0}}) + faces3ds({{0, 1, 2}});
    return file3ds(object3ds("o" + std::to_string(n), mesh));
}

// The counts are compared to `before` because the cache is process-wide. The second path differs
// only in letter case and must return the same pointer without reading the deleted file. A file
// that cannot be opened gives null and one warning, and it is not stored.
TEST_F(SceneTest, CacheSharesScenesByCaseInsensitiveName) {
    std::string path = dir.write("Models/Box.3DS", tinyScene(1));
    int before = sceneCacheCount();
    Scene3ds* first = sceneLoad(path.c_str());
    ASSERT_TRUE(first);
    remove(path.c_str());  // a hit must not read the file again
    std::string other = dir.path + "/models/box.3ds";
    EXPECT_EQ(sceneLoad(other.c_str()), first);
    EXPECT_EQ(sceneCacheCount(), before + 1);
    // a file that cannot be read is not stored
    testing::internal::CaptureStderr();
    EXPECT_EQ(sceneLoad((dir.path + "/missing.3ds").c_str()), nullptr);
    std::string warnings = testing::internal::GetCapturedStderr();
    EXPECT_EQ(warningLines(warnings), 1);
    EXPECT_NE(warnings.find("missing.3ds' cannot be opened"), std::string::npos) << warnings;
    EXPECT_EQ(sceneCacheCount(), before + 1);
}

// The child loads all scenes but the last. Exit codes 3 and 4 mark a setup failure, so they cannot
// be mistaken for the expected fatal exit with code 1. The last load must then stop the process
// with the cache error.
TEST_F(SceneTest, TheSixtyFourthSceneIsFatal) {
    std::vector<std::string> paths;
    for (int i = 0; i < SCENE_CACHE_SLOTS; i++) paths.push_back(dir.write("s" + std::to_string(i) + ".3ds", tinyScene(i)));
    EXPECT_EXIT(
        {
            for (int i = 0; i < SCENE_CACHE_SLOTS - 1; i++)
                if (!sceneLoad(paths[i].c_str())) exit(3);
            if (sceneCacheCount() != SCENE_CACHE_SLOTS - 1) exit(4);
            sceneLoad(paths[SCENE_CACHE_SLOTS - 1].c_str());
            exit(0);
        },
        testing::ExitedWithCode(1), "Error: Too many 3ds scenes");
}

// A python3 script zips one file deflated and one stored into data.dat. Requests under data/ are
// expected to be served from that archive, with member names matched in any letter case and either
// compression. ScopedChdir lets the relative paths resolve in the temporary directory.
TEST_F(SceneTest, ScenesLoadFromAnArchiveLikePlainFiles) {
    std::string box = tinyScene(5);
    std::string lwo = fileLwo2(layr() + pnts({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}) + pols({{0, 1, 2}}));
    dir.write("stage/box.3ds", box);
    dir.write("stage/scenes/thing.lwo", lwo);
    // member names differ in case from the requested path; one member deflated, one stored
    std::string script = dir.write("stage/make.py",
                                   "import zipfile\n"
                                   "z = zipfile.ZipFile('data.dat', 'w', zipfile.ZIP_DEFLATED)\n"
                                   "z.write('stage/box.3ds', 'scenes/BOX.3ds')\n"
                                   "z.write('stage/scenes/thing.lwo', 'scenes/thing.lwo', zipfile.ZIP_STORED)\n");
    ASSERT_EQ(runCommand("cd '" + dir.path + "' && python3 '" + script + "'"), 0);
    ScopedChdir here(dir.path);
    Scene3ds* a = sceneRead("data/scenes/box.3ds");
    ASSERT_TRUE(a);
    EXPECT_STREQ(a->objects[0].name, "o5");
    EXPECT_FLOAT_EQ(a->objects[0].vertices[0].position[0], 5.0f);
    Scene3ds* b = sceneRead("data/scenes/thing.lwo");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->format, SCENE_FORMAT_LWO2);
    EXPECT_EQ(b->objects[0].faceCount, 1);
    sceneFree(a);
    sceneFree(b);
}

TEST(Vector, Operations) {
    Vector3 v = {3, 4, 0};
    EXPECT_FLOAT_EQ(vecLength(&v), 5.0f);
    vecNormalize(&v);
    EXPECT_FLOAT_EQ(v.x, 0.6f);
    EXPECT_FLOAT_EQ(v.y, 0.8f);
    EXPECT_FLOAT_EQ(v.z, 0.0f);
    Vector3 zero = {0, 0, 0};
    // Normalising the zero vector must leave zeros, not NaN from dividing by a zero length.
    vecNormalize(&zero);
    EXPECT_EQ(zero.x, 0.0f);
    EXPECT_FALSE(isnan(zero.y));

    Vector3 a = {1, 2, 3}, b = {4, 6, 8}, out;
    vecFromTo(&a, &b, &out);
    EXPECT_EQ(out.x, 3);
    EXPECT_EQ(out.y, 4);
    EXPECT_EQ(out.z, 5);
    vecAdd(&a, &b, &a);  // output may be an input
    EXPECT_EQ(a.x, 5);
    EXPECT_EQ(a.z, 11);
    // Here a is (5, 8, 11) and b is (4, 6, 8), so b becomes (1, 2, 3).
    vecFromTo(&b, &a, &b);  // b = a - b, in place
    EXPECT_EQ(b.x, 1);
    EXPECT_EQ(b.y, 2);
    Vector3 h = {2, -4, 8};
    vecScale(&h, 0.5f, &h);
    EXPECT_EQ(h.x, 1);
    EXPECT_EQ(h.y, -2);
    EXPECT_EQ(h.z, 4);
    // the length sums in double: squares beyond float range still give the right length
    Vector3 big = {3e20f, 4e20f, 0};
    // The squares 9e40 and 16e40 exceed the float range, but their sum 25e40 in double gives the
    // square root 5e20.
    EXPECT_FLOAT_EQ(vecLength(&big), 5e20f);
}

}  // namespace
