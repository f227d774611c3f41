// Damaged scene files: each is refused with exactly one warning naming the file and the reason,
// and no prefix or mutation of a sound file makes a reader crash, hang or warn twice.
#include <stdlib.h>

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scene/scene.h"
#include "scene_builders.h"
#include "test_support.h"

namespace {

// One damaged-file case: `name` labels every failure message, `bytes` is the whole file handed to
// the reader, and `reason` only has to occur somewhere inside the single warning, so several cases
// give just the tail of a longer message.
struct Refusal {
    const char* name;
    std::string bytes;
    const char* reason;  // a part of the warning
};

// A sound mesh body of three vertices and one face that uses exactly vertices 0, 1 and 2, so a
// case that wraps it is refused only for the damage added around it.
std::string triangleMesh() {
    return vertices3ds({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}) + faces3ds({{0, 1, 2}});
}

// A main chunk whose length covers `body` exactly, without the editor chunk around it.
std::string main3ds(const std::string& body) {
    // The length covers the body plus a 6-byte header (2-byte tag, 4-byte length), which is why
    // the first child in the cases below sits at offset 6.
    return chunk3ds(0x4D4D, body);
}

// Overwrites bytes 2 to 5, the length field after the 2-byte tag, with le32(length) and leaves the
// body as it was, so the declared length disagrees with the bytes that follow. Given 400, a small
// child runs past its parent; given 3, a chunk is shorter than its own header.
std::string withLength(std::string chunk, uint32_t length) {
    std::string l = le32(length);
    chunk.replace(2, 4, l);
    return chunk;
}

// Each case damages one thing in otherwise well-formed data. Offsets in the reasons follow from
// 6-byte chunk headers: in the stray-bytes case the main header takes bytes 0 to 5 and chunk
// 0x0002 takes 6 to 15 with its 4-byte body, so "abc" starts at offset 16, too short for another
// header.
std::vector<Refusal> refusals3ds() {
    std::string mesh = triangleMesh();
    std::string deep = object3ds("o", mesh);
    // Forty nested 0x3D3D containers around the object, more than the 32 levels the expected
    // reason names, so depth alone refuses the file.
    for (int i = 0; i < 40; i++) deep = chunk3ds(0x3D3D, deep);
    // Counts are checked against the bytes left in their chunk. In the vertex case the body holds
    // a 2-byte count of 65535 and one 4-byte float, so 4 bytes remain against 65535 times 12
    // needed. The last case is a 4-byte file, two bytes short of a chunk header.
    return {
        {"main chunk past the end of the file", withLength(file3ds(object3ds("o", mesh)), 5000),
         "chunk 0x4D4D at offset 0: length 5000 runs past the end of the file"},
        {"child past its parent", main3ds(withLength(chunk3ds(0x3D3D, object3ds("o", mesh)), 400)),
         "chunk 0x3D3D at offset 6: length 400 runs past the end of its parent, chunk 0x4D4D at offset 0"},
        {"length shorter than a header", main3ds(withLength(chunk3ds(0x1234, "ab"), 3)),
         "chunk 0x1234 at offset 6: length 3 is shorter than a chunk header"},
        {"stray bytes", main3ds(chunk3ds(0x0002, le32(3)) + "abc"), "3 stray bytes at offset 16"},
        {"too many vertices for the chunk", main3ds(object3ds("o", chunk3ds(0x4110, le16(65535) + lef(1)))),
         "65535 vertices need 12 bytes each, the chunk has 4 left"},
        {"too many faces for the chunk", main3ds(object3ds("o", chunk3ds(0x4120, le16(300) + le16(1)))),
         "300 faces need 8 bytes each"},
        {"too many texture coordinates", main3ds(object3ds("o", mesh + chunk3ds(0x4140, le16(9) + lef(0)))),
         "9 texture coordinates need 8 bytes each"},
        {"group count past its chunk", main3ds(object3ds("o", vertices3ds({{0, 0, 0}}) + faces3ds({{0, 0, 0}},
                                                                chunk3ds(0x4130, cstr("m") + le16(40) + le16(0))))),
         "40 face indices need 2 bytes each"},
        {"vertex index beyond the vertices",
         main3ds(object3ds("cube", vertices3ds({{0, 0, 0}, {1, 0, 0}}) + faces3ds({{0, 1, 2}}))),
         "object 0 ('cube'): face 0 uses vertex 2, the object has 2 vertices"},
        {"faces without vertices", main3ds(object3ds("o", faces3ds({{0, 0, 0}}))), "the object has 0 vertices"},
        {"group face index beyond the faces",
         main3ds(material3ds("m") + object3ds("o", vertices3ds({{0, 0, 0}}) + faces3ds({{0, 0, 0}}, group3ds("m", {0, 1})))),
         "material group 'm' names face 1, the object has 1 faces"},
        {"name without its end", main3ds(chunk3ds(0x4000, "abc")), "the string at offset 12 has no end"},
        {"colour shorter than its floats",
         main3ds(chunk3ds(0xAFFF, chunk3ds(0xA010, chunk3ds(0x0010, lef(1) + lef(1))))),
         "chunk 0x0010 at offset 18: a field at offset 32 needs 4 bytes, the chunk has 0 left"},
        {"containers nested too deep", main3ds(deep), "containers nested deeper than 32 levels"},
        {"main chunk cut short", std::string("MM\x10\x00", 4), "the file has 4 bytes, too few for the main chunk's header"},
    };
}

std::vector<Refusal> refusalsLwo2() {
    std::string square = pnts({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    // A sound layer: four points and one polygon whose four corners use each point once.
    std::string sound = layr() + square + pols({{0, 1, 2, 3}});
    std::string cut = fileLwo2(sound);
    // The sound file less its last 10 bytes, so the form's declared end at byte 120 lies 10 bytes
    // past the end of the data at byte 110.
    cut.resize(cut.size() - 10);
    // A 'FACE' polygon list: polygon 0 with 3 corners (0, 1, 2), then polygon 1 whose corner count
    // is 0, which must be refused rather than read as an empty polygon.
    std::string zeroCorners = chunkIff("POLS", std::string("FACE") + be16(3) + be16(0) + be16(1) + be16(2) + be16(0));
    // One polygon whose count word is 0xFC00: only the top six bits are set and the low ten are
    // zero, which the expected reason reports as a polygon with no corners.
    std::string flags = chunkIff("POLS", std::string("FACE") + be16(0xFC00) + be16(0));
    // 65537 points, so point 65536 exists in the layer yet is one past what a corner may index,
    // per the expected reason; this keeps the index limit apart from the layer-size check.
    std::vector<std::vector<float>> many(65537, std::vector<float>{0, 0, 0});
    // In the 'SURF' case the form header ends at 12, the 8-byte chunk header puts the surface name
    // at 20, and the names "s" and "" take 2 bytes each, so 'COLR' starts at 24; after its 6-byte
    // header only the one 4-byte float is left against a length of 40.
    return {
        {"file ends before its form", cut, "the file ends at byte 110, before its form does (at byte 120)"},
        {"chunk past the end of the form", fileLwo2(layr() + "PNTS" + be32(400) + std::string(12, '\0')),
         "chunk 'PNTS' at offset 42: size 400 runs past the end of the form (12 bytes left)"},
        {"stray bytes before the form's end", fileLwo2(layr() + "PNT"), "3 stray bytes at offset 42, too few for a chunk header"},
        {"polygon without corners", fileLwo2(layr() + square + zeroCorners), "polygon 1 at offset"},
        {"polygon of flag bits only", fileLwo2(layr() + square + flags), "chunk 'POLS' at offset 98: polygon 0 at offset 110 has no corners"},
        {"point beyond the layer", fileLwo2(layr() + square + pols({{0, 1, 4}})),
         "polygon 0 names point 4, the layer has 4 points"},
        {"point beyond 16 bits", fileLwo2(layr() + pnts(many) + pols({{0, 1, 65536}})),
         "names point 65536, the layer has 65537 points (a corner indexes at most 65536)"},
        {"polygons before points", fileLwo2(layr() + pols({{0, 1, 2}})), "the layer has 0 points"},
        {"corner past the chunk", fileLwo2(layr() + square + chunkIff("POLS", std::string("FACE") + be16(3) + be16(0))),
         "chunk 'POLS' at offset 98: a field at offset 114 needs 1 bytes"},
        {"surface sub-chunk past the surface",
         fileLwo2(chunkIff("SURF", s0("s") + s0("") + "COLR" + be16(40) + bef(1))),
         "chunk 'SURF' at offset 12: sub-chunk 'COLR' at offset 24 has length 40, which runs past the end of its surface (4 bytes left)"},
        {"colour shorter than its floats", fileLwo2(surf("s", subChunk("COLR", bef(1)))),
         "a field at offset 34 needs 4 bytes, the chunk has 0 left"},
        {"image index past its block",
         fileLwo2(surf("s", subChunk("BLOK", subChunk("IMAP", s0("x")) + subChunk("IMAG", "")))),
         "needs 1 bytes"},
        {"vertex map entry cut short", fileLwo2(sound + chunkIff("VMAP", std::string("TXUV") + be16(2) + s0("m") + be16(0) + bef(1))),
         "needs 4 bytes"},
        {"polygon tag pair cut short", fileLwo2(sound + chunkIff("PTAG", std::string("SURF") + be16(0))), "needs 1 bytes"},
        {"clip too short", fileLwo2(chunkIff("CLIP", be32(1) + "ST")), "needs 4 bytes"},
        {"tag without its end", fileLwo2(chunkIff("TAGS", "ab")), "the string at offset 20 has no end"},
    };
}

// Damaged files are written as "bad" plus the format's extension into the fixture's temporary
// directory, and readScene hands any warnings back through its last argument.
class SceneRefusalTest : public ::testing::Test {
protected:
    TempDir dir;
    // A refusal must give a null scene and exactly one warning line, which carries the refusal
    // prefix with the full path and contains the case's reason fragment. Every failure message
    // starts with the case name, so a failing row can be told apart inside the loop.
    void expectRefused(const Refusal& c, const char* suffix) {
        std::string path = dir.file(std::string("bad") + suffix);
        std::string warnings;
        Scene3ds* scene = readScene(path, c.bytes, &warnings);
        EXPECT_EQ(scene, nullptr) << c.name;
        EXPECT_EQ(warningLines(warnings), 1) << c.name << ": " << warnings;
        EXPECT_NE(warnings.find("Scene '" + path + "' refused: "), std::string::npos) << c.name << ": " << warnings;
        EXPECT_NE(warnings.find(c.reason), std::string::npos) << c.name << ": " << warnings;
    }
};

// Each case list runs under the extension of its own format, .3ds here and .lwo below.
TEST_F(SceneRefusalTest, Damaged3dsFiles) {
    for (const Refusal& c : refusals3ds()) expectRefused(c, ".3ds");
}

TEST_F(SceneRefusalTest, DamagedLwo2Files) {
    for (const Refusal& c : refusalsLwo2()) expectRefused(c, ".lwo");
}

// Bytes that match neither format, among them an IFF form of another type and one of type LWOB,
// must give the single "neither" warning rather than a refusal from either reader; the .bin name
// gives no hint of a format.
TEST_F(SceneRefusalTest, FilesOfNeitherFormat) {
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {{"empty", ""},
                 {"text", "hello world"},
                 {"another IFF form", "FORM" + be32(4) + "ILBM"},
                 {"old LightWave objects", "FORM" + be32(4) + "LWOB"}};
    for (const Case& c : cases) {
        std::string warnings;
        EXPECT_EQ(readScene(dir.file("x.bin"), c.bytes, &warnings), nullptr) << c.name;
        EXPECT_EQ(warningLines(warnings), 1) << c.name << ": " << warnings;
        EXPECT_NE(warnings.find("is neither a 3DS file nor an LWO2 object"), std::string::npos) << warnings;
    }
}

// Feeds the reader every prefix of a sound file and many random corruptions of it: each either
// loads or is refused with one warning; the sanitizer build catches any read outside the data.
void expectEveryDamageHandled(const std::string& sound, size_t signature,
                              Scene3ds* (*reader)(const uint8_t*, size_t, const char*)) {
    // Runs the reader on one byte string with standard error captured, since these readers report
    // there rather than through an argument; returns whether a scene came back, which the prefix
    // loop adds up.
    auto attempt = [&](const std::string& bytes, const std::string& what) {
        testing::internal::CaptureStderr();
        Scene3ds* scene = reader((const uint8_t*)bytes.data(), bytes.size(), "damaged");
        std::string warnings = testing::internal::GetCapturedStderr();
        // A damaged file that still loads must also get through normals and transparent-face
        // splitting and be freed, and it may have printed at most one warning.
        if (scene) {
            // a scene that loads must be safe to post-process
            computeNormals(scene);
            splitTransparentFaces(scene);
            sceneFree(scene);
            EXPECT_LE(warningLines(warnings), 1) << what;
        } else {
            // A refused file must print exactly one warning, never none and never two.
            EXPECT_EQ(warningLines(warnings), 1) << what << ": " << warnings;
        }
        return scene != nullptr;
    };
    int loaded = 0;
    // Prefixes run from the signature length up to one byte short of the whole file, and none of
    // them may load, so a file cut anywhere after its signature has to be caught.
    for (size_t n = signature; n < sound.size(); n++) {
        std::string prefix = sound.substr(0, n);
        loaded += attempt(prefix, "prefix " + std::to_string(n));
    }
    EXPECT_EQ(loaded, 0) << "a cut file must not pass as whole";
    // A fixed seed makes the 3000 mutations the same on every run, so a failing mutation number
    // can be reproduced.
    std::mt19937 random(99);
    for (int i = 0; i < 3000; i++) {
        std::string bytes = sound;
        // Each mutation changes one to four bytes; the same position may be hit twice.
        for (int k = 1 + (int)(random() % 4); k > 0; k--) {
            size_t at = signature + random() % (bytes.size() - signature);  // damage all but the signature
            // About one write in three puts 0xFF, which drives any count or length field it lands
            // in high; the rest put the low byte of a random number.
            bytes[at] = (char)(random() % 3 == 0 ? 0xFF : random());
        }
        attempt(bytes, "mutation " + std::to_string(i));
    }
}

TEST(SceneDamage, Every3dsPrefixAndMutationIsHandled) {
    // A mesh with four vertices, two faces with a material group naming face 1, and a texture
    // coordinate per vertex, inside a file with one material, so mutations can land in each of
    // those chunk kinds.
    std::string mesh = vertices3ds({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 1}}) +
                       faces3ds({{0, 1, 2}, {1, 2, 3}}, group3ds("m", {1})) +
                       texcoords3ds({{0, 0}, {1, 0}, {0, 1}, {1, 1}});
    // Only the first 2 bytes, the main chunk's tag, are kept undamaged.
    expectEveryDamageHandled(file3ds(material3ds("m", 0.5f, "t.tga") + object3ds("o", mesh)), 2, load3ds);
}

TEST(SceneDamage, EveryLwo2PrefixAndMutationIsHandled) {
    // An LWO2 file with tags, a layer, points, a quad and a triangle, polygon tags, two vertex
    // maps, a still clip and a surface with a colour and an image block; only the first 12 bytes,
    // the form header, are kept undamaged.
    std::string chunks = tags({"s"}) + layr() + pnts({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}) +
                         pols({{0, 1, 2, 3}, {0, 2, 1}}) + ptag({{0, 0}, {1, 0}}) +
                         vmap("m", {{0, 0, 0, 0}, {1, 0, 1, 0}}) + vmad("m", {{2, 1, 1, 1}}) +
                         clipStill(1, "a.tga") +
                         surf("s", subChunk("COLR", bef(1) + bef(1) + bef(1) + vx(0)) +
                                       subChunk("BLOK", subChunk("IMAP", s0("x")) + subChunk("IMAG", vx(1))));
    expectEveryDamageHandled(fileLwo2(chunks), 12, loadLwo2);
}

}  // namespace
