// The LWO2 reader: layers, polygons, surfaces, clips, tags and UV maps, and the indexed texture
// coordinate assignment against the plain search it replaces, on random objects.
#include <stdlib.h>

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scene/scene.h"
#include "scene_builders.h"
#include "test_support.h"

namespace {

const std::vector<std::vector<float>> kSquare = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};

class Lwo2Test : public ::testing::Test {
protected:
    TempDir dir;
    Scene3ds* read(const std::string& chunks, std::string* warnings = nullptr) {
        std::string text;
        Scene3ds* scene = readScene(dir.file("o.lwo"), fileLwo2(chunks), &text);
        if (warnings) *warnings = text;
        else EXPECT_EQ(warningLines(text), 0) << text;
        return scene;
    }
};

TEST_F(Lwo2Test, LayersPolygonsAndTheirSurfaces) {
    std::string chunks = tags({"Red", "Blue", "Gone"}) +
                         layr() + pnts(kSquare) + pols({{0, 1, 2, 3}, {0, 1, 2}, {2, 3}}) +
                         ptag({{0, 1}, {1, 2}, {2, 7}}) +
                         layr() + pnts({{5, 5, 5}, {6, 5, 5}, {5, 6, 5}}) + pols({{0, 1, 2}}) + ptag({{0, 0}}) +
                         surf("red", subChunk("COLR", bef(1) + bef(0.5f) + bef(0) + vx(0)) +
                                         subChunk("DIFF", bef(0.8f) + vx(0))) +
                         surf("Blue", subChunk("GLOS", bef(0.5f) + vx(0))) +  // before any COLR: scales zero
                         surf("BLUE", subChunk("COLR", bef(0) + bef(0) + bef(1) + vx(0)));
    Scene3ds* scene = read(chunks);
    ASSERT_TRUE(scene);
    EXPECT_EQ(scene->format, SCENE_FORMAT_LWO2);
    ASSERT_EQ(scene->objectCount, 2);
    const SceneObject* a = &scene->objects[0];
    const SceneObject* b = &scene->objects[1];
    EXPECT_EQ(a->name, nullptr);
    EXPECT_EQ(a->vertexCount, 4);
    ASSERT_EQ(a->faceCount, 3);
    EXPECT_EQ(a->faces[0].cornerCount, 4);
    EXPECT_EQ(a->faces[0].corners[3].vertexIndex, 3);
    EXPECT_EQ(a->faces[2].cornerCount, 2);
    EXPECT_FLOAT_EQ(b->vertices[0].position[2], 5.0f);  // no change of axes
    EXPECT_EQ(a->faces[0].flags, 0);

    ASSERT_EQ(scene->materialCount, 3);
    const Material* laterBlue = scene->materials;  // newest first
    const Material* red = laterBlue->next->next;
    EXPECT_FLOAT_EQ(red->ambient[1], 0.5f);
    EXPECT_FLOAT_EQ(red->diffuse[0], 0.8f);
    EXPECT_FLOAT_EQ(red->diffuse[1], 0.4f);
    EXPECT_FLOAT_EQ(red->diffuse[2], 0.0f);
    EXPECT_FLOAT_EQ(red->specular[0], 0.0f);
    EXPECT_FLOAT_EQ(red->shininess, 1.0f);
    EXPECT_FLOAT_EQ(red->transparency, 0.0f);
    EXPECT_FLOAT_EQ(laterBlue->next->specular[2], 0.0f);

    // tag 0 "Red" meets "red" (case ignored); tag 1 "Blue" the later of two; tag 2 no surface;
    // tag 7 does not exist: no change
    EXPECT_EQ(scene->tagCount, 3);
    EXPECT_STREQ(scene->tags->name, "Gone");
    EXPECT_EQ(a->faces[0].material, laterBlue);
    EXPECT_EQ(a->faces[0].tagIndex, 1);
    EXPECT_EQ(a->faces[1].material, nullptr);
    EXPECT_EQ(a->faces[2].material, nullptr);
    EXPECT_EQ(a->faces[2].tagIndex, 7);
    EXPECT_EQ(b->faces[0].material, red);
}

TEST_F(Lwo2Test, OtherPolygonTypesLeaveNoFacesAndTheirTagsAreIgnored) {
    Scene3ds* scene = read(tags({"S"}) + layr() + pnts(kSquare) + pols({{0, 1, 2, 3}}, "PTCH") + ptag({{0, 0}}) +
                           surf("S", ""));
    ASSERT_TRUE(scene);
    EXPECT_EQ(scene->objects[0].faceCount, 0);
    EXPECT_EQ(scene->objects[0].vertexCount, 4);
}

TEST_F(Lwo2Test, ImageClipsGiveTextureFiles) {
    auto block = [](uint32_t clip) {
        return subChunk("BLOK", subChunk("IMAP", s0("\x80") + subChunk("CHAN", "COLR")) +
                                    subChunk("PROJ", be16(5)) + subChunk("IMAG", vx(clip)));
    };
    std::string chunks = clipStill(3, "images/old.tga") + clipStill(3, "images/wood.tga") +
                         clipStill(4, "images/other.tga") + surf("Wood", block(3)) + surf("None", block(9)) +
                         surf("Plain", subChunk("BLOK", be32(0)));
    Scene3ds* scene = read(chunks);
    ASSERT_TRUE(scene);
    const Material* plain = scene->materials;
    const Material* none = plain->next;
    const Material* wood = none->next;
    EXPECT_STREQ(wood->textureFile, "images/wood.tga");  // the newer of two clips 3
    EXPECT_EQ(wood->textureRef, 3);
    EXPECT_EQ(none->textureFile, nullptr);
    EXPECT_EQ(none->textureRef, 0);
    EXPECT_EQ(plain->textureRef, 0);
    EXPECT_EQ(scene->clipCount, 3);
}

TEST_F(Lwo2Test, TextureCoordinatesFromVertexMaps) {
    // 257 points so that point 256 can be written as a four-byte index
    std::vector<std::vector<float>> points(257, std::vector<float>{0, 0, 0});
    points[1] = {1, 0, 0};
    points[256] = {0, 1, 0};
    std::string fourByte = std::string("\xFF\x00\x01\x00", 4);
    std::string polygons = chunkIff("POLS", std::string("FACE") + be16(3) + be16(0) + be16(1) + fourByte +
                                                be16(3) + be16(1) + be16(0) + fourByte);
    std::string chunks = layr() + pnts(points) + polygons +
             vmap("base", {{0, 0, 0.1f, 0.2f}, {1, 0, 0.3f, 0.4f}, {256, 0, 0.5f, 0.6f}, {0, 0, 9, 9}}) +
             vmad("seam", {{256, 1, 0.9f, 0.8f}, {999, 0, 7, 7}, {0, 55, 7, 7}});
    Scene3ds* scene = read(chunks);
    ASSERT_TRUE(scene);
    const SceneObject* o = &scene->objects[0];
    ASSERT_EQ(o->faceCount, 2);
    EXPECT_EQ(o->faces[0].corners[2].vertexIndex, 256);
    EXPECT_EQ(o->uvSetCount, 2);
    EXPECT_TRUE(o->uvSets->perPolygon);
    EXPECT_EQ(o->uvSets->count, 1);  // the entries naming point 999 and polygon 55 were passed over
    // face 0: all from the per-point map; the first entry of point 0 wins over the later one
    EXPECT_FLOAT_EQ(o->faces[0].corners[0].u, 0.1f);
    EXPECT_FLOAT_EQ(o->faces[0].corners[2].v, 0.6f);
    // face 1: point 256 has a per-polygon entry for this polygon, which wins
    EXPECT_FLOAT_EQ(o->faces[1].corners[2].u, 0.9f);
    EXPECT_FLOAT_EQ(o->faces[1].corners[0].u, 0.3f);
}

TEST_F(Lwo2Test, GeometryBeforeTheFirstLayerAndOddChunks) {
    // an unknown chunk of odd size is followed by its pad byte; points before any LAYR go to an
    // implicit first layer, and a LAYR after them opens the second
    std::string chunks = chunkIff("ABCD", "xyz") + pnts(kSquare) + pols({{0, 1, 2}}) + layr() +
                         pnts({{1, 1, 1}}) + pols({{0}});
    Scene3ds* scene = read(chunks);
    ASSERT_TRUE(scene);
    ASSERT_EQ(scene->objectCount, 2);
    EXPECT_EQ(scene->objects[0].vertexCount, 4);
    EXPECT_EQ(scene->objects[0].faceCount, 1);
    EXPECT_EQ(scene->objects[1].vertexCount, 1);
    EXPECT_EQ(scene->objects[1].faces[0].cornerCount, 1);
    // a one-corner polygon has no normal and gives its point none
    EXPECT_FLOAT_EQ(scene->objects[1].vertices[0].normalWeight, 0.0f);
}

TEST_F(Lwo2Test, EntriesNamingMissingPolygonsOrPointsArePassedOver) {
    std::string chunks = tags({"S"}) + layr() + pnts(kSquare) + pols({{0, 1, 2}}) + ptag({{0, 0}, {40, 0}}) +
                         surf("S", "") + vmap("a", {{70, 0, 1, 1}, {2, 0, 0.5f, 0.5f}}) +
                         vmad("b", {{0, 9, 1, 1}, {1, 0, 0.25f, 0.75f}});
    Scene3ds* scene = read(chunks);
    ASSERT_TRUE(scene);
    const SceneObject* o = &scene->objects[0];
    EXPECT_EQ(o->faces[0].material, scene->materials);
    EXPECT_FLOAT_EQ(o->faces[0].corners[1].v, 0.75f);
    EXPECT_FLOAT_EQ(o->faces[0].corners[2].u, 0.5f);
    EXPECT_FLOAT_EQ(o->faces[0].corners[0].u, 0.0f);
}

// The assignment as a plain search per corner: per-polygon sets first, then per-point sets, each
// in list order, the first entry that matches.
const UvEntry* searchCorner(const SceneObject* object, int face, int point) {
    for (int pass = 0; pass < 2; pass++)
        for (const UvSet* set = object->uvSets; set; set = set->next) {
            if (set->perPolygon != (pass == 0)) continue;
            for (int i = 0; i < set->count; i++) {
                const UvEntry* e = &set->entries[i];
                if (e->pointIndex == point && (pass == 1 || e->polygonIndex == face)) return e;
            }
        }
    return nullptr;
}

TEST_F(Lwo2Test, IndexedAssignmentMatchesThePlainSearchOnRandomObjects) {
    std::mt19937 random(1234);
    auto below = [&](int n) { return (int)(random() % (unsigned)n); };
    long cornersChecked = 0, fromMaps = 0;
    for (int model = 0; model < 300; model++) {
        std::string chunks;
        int layers = 1 + below(3);
        for (int l = 0; l < layers; l++) {
            int points = 1 + below(30);
            int faces = 1 + below(25);
            std::vector<std::vector<float>> positions;
            for (int p = 0; p < points; p++) positions.push_back({(float)below(9), (float)below(9), (float)below(9)});
            std::vector<std::vector<uint32_t>> polygons;
            for (int f = 0; f < faces; f++) {
                std::vector<uint32_t> polygon;
                for (int k = 1 + below(6); k > 0; k--) polygon.push_back((uint32_t)below(points));
                polygons.push_back(polygon);
            }
            chunks += layr() + pnts(positions) + pols(polygons);
            // few values per point and polygon, so that sets overlap and duplicates compete
            for (int m = below(5); m > 0; m--) {
                bool perPolygon = below(2);
                std::vector<UvMapEntry> entries;
                for (int e = below(40); e > 0; e--)
                    entries.push_back({(uint32_t)below(points + 2), (uint32_t)below(faces + 2), (float)below(1000),
                                       (float)below(1000)});
                chunks += perPolygon ? vmad("m", entries) : vmap("m", entries);
            }
        }
        Scene3ds* scene = read(chunks);
        ASSERT_TRUE(scene) << "model " << model;
        for (int o = 0; o < scene->objectCount; o++) {
            const SceneObject* object = &scene->objects[o];
            for (int f = 0; f < object->faceCount; f++)
                for (int k = 0; k < object->faces[f].cornerCount; k++) {
                    const FaceCorner* c = &object->faces[f].corners[k];
                    const UvEntry* e = searchCorner(object, f, c->vertexIndex);
                    // a corner with an entry stores t = 1 - v, one without keeps (0, 0)
                    float u = e ? e->u : 0.0f, v = e ? 1.0f - e->v : 0.0f;
                    ASSERT_EQ(c->u, u) << "model " << model << " object " << o << " face " << f << " corner " << k;
                    ASSERT_EQ(c->v, v) << "model " << model << " object " << o << " face " << f << " corner " << k;
                    cornersChecked++;
                    fromMaps += e != nullptr;
                }
        }
        sceneFree(scene);
    }
    // the models must exercise both outcomes for the comparison to mean anything
    EXPECT_GT(fromMaps, 1000);
    EXPECT_GT(cornersChecked - fromMaps, 1000);
}

}  // namespace
