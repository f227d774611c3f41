// The scene readers against assimp on the 3DS and LWO2 files of assimp's own test models: every
// polygon (its material and its corners' positions and texture coordinates, as a multiset), the
// face counts, the material names and the texture file names agree, with the allowances for what
// assimp does by design written out where they are made. Files that are no scene are refused.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <assimp/Importer.hpp>
#include <assimp/material.h>
#include <assimp/scene.h>
#include <dirent.h>
#include <gtest/gtest.h>

#include "core/config.h"
#include "scene/scene.h"

namespace {

// ---- the test models ----

std::string modelsRoot() {
    const char* root = getenv("ASSIMP_MODELS");
    return root && *root ? root : ASSIMP_MODELS;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

enum class Kind { None, Scene3ds, Lwo2 };

// By content, not by name: both folders hold a scene file without an extension.
Kind kindOf(const std::string& bytes) {
    if (bytes.size() >= 6 && (uint8_t)bytes[0] == 0x4D && (uint8_t)bytes[1] == 0x4D) return Kind::Scene3ds;
    if (bytes.size() >= 12 && bytes.compare(0, 4, "FORM") == 0 && bytes.compare(8, 4, "LWO2") == 0) return Kind::Lwo2;
    return Kind::None;
}

void collectFiles(const std::string& dir, std::vector<std::string>* out) {
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    std::vector<std::string> names;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        std::string path = dir + "/" + name;
        struct stat st;
        if (stat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) collectFiles(path, out);
        else out->push_back(path);
    }
}

// Relative paths of the files under `folder` whose content is of `kind`.
std::vector<std::string> modelFiles(const char* folder, Kind kind) {
    std::vector<std::string> all, found;
    collectFiles(modelsRoot() + "/" + folder, &all);
    for (const std::string& path : all)
        if (kindOf(slurp(path)) == kind) found.push_back(path.substr(modelsRoot().size() + 1));
    return found;
}

// ---- polygons of both sides in one form ----

struct Corner {
    std::array<float, 3> position;
    std::vector<std::array<float, 2>> uvs;  // ours: one; assimp: one per texture coordinate channel
};

struct Polygon {
    std::string material;  // "" for none
    std::vector<Corner> corners;
};

// The material and the positions, with the corners turned to start at the smallest position, so
// that the same polygon read with another first corner meets its twin.
using PolygonKey = std::pair<std::string, std::vector<std::array<float, 3>>>;

void canonical(Polygon* p) {
    if (p->corners.empty()) return;
    auto smallest = std::min_element(p->corners.begin(), p->corners.end(),
                                     [](const Corner& a, const Corner& b) { return a.position < b.position; });
    std::rotate(p->corners.begin(), smallest, p->corners.end());
}

PolygonKey keyOf(const Polygon& p) {
    PolygonKey key{p.material, {}};
    for (const Corner& c : p.corners) key.second.push_back(c.position);
    return key;
}

std::string describe(const Polygon& p) {
    std::ostringstream out;
    out << "[" << p.material << "]";
    for (const Corner& c : p.corners) {
        out << " (" << c.position[0] << " " << c.position[1] << " " << c.position[2];
        for (const auto& uv : c.uvs) out << " : " << uv[0] << " " << uv[1];
        out << ")";
    }
    return out.str();
}

std::vector<Polygon> ourPolygons(const Scene3ds* scene) {
    std::vector<Polygon> out;
    for (int o = 0; o < scene->objectCount; o++) {
        const SceneObject* object = &scene->objects[o];
        for (int pass = 0; pass < 2; pass++) {
            const SceneFace* faces = pass ? object->transparentFaces : object->faces;
            int count = pass ? object->transparentFaceCount : object->faceCount;
            for (int f = 0; f < count; f++) {
                Polygon p;
                if (faces[f].material && faces[f].material->name) p.material = faces[f].material->name;
                for (int k = 0; k < faces[f].cornerCount; k++) {
                    const FaceCorner& fc = faces[f].corners[k];
                    const float* q = object->vertices[fc.vertexIndex].position;
                    p.corners.push_back({{q[0], q[1], q[2]}, {{fc.u, fc.v}}});
                }
                canonical(&p);
                out.push_back(p);
            }
        }
    }
    return out;
}

std::string materialName(const aiMaterial* material) {
    aiString name;
    material->Get(AI_MATKEY_NAME, name);
    return name.C_Str();
}

// assimp's name for the material it gives 3DS faces that have none.
const char* const ASSIMP_3DS_DEFAULT = "%%%DEFAULT";

enum class Axes { From3ds, FromLwo2 };

// assimp's polygons in our axes. 3DS: the file's (x, y, z) becomes (x, z, -y), as our reader stores
// it (assimp leaves mesh vertices as the file holds them and turns the axes in its root node).
// LWO2: assimp turns LightWave's left-handed axes right-handed by negating z and reverses every
// polygon's corners so that it keeps facing out; we keep the file's positions and corner order, so
// both are undone here.
std::vector<Polygon> assimpPolygons(const aiScene* scene, Axes axes) {
    std::vector<Polygon> out;
    for (unsigned m = 0; m < scene->mNumMeshes; m++) {
        const aiMesh* mesh = scene->mMeshes[m];
        std::string material = materialName(scene->mMaterials[mesh->mMaterialIndex]);
        if (axes == Axes::From3ds && material == ASSIMP_3DS_DEFAULT) material = "";
        for (unsigned f = 0; f < mesh->mNumFaces; f++) {
            Polygon p;
            p.material = material;
            const aiFace& face = mesh->mFaces[f];
            for (unsigned k = 0; k < face.mNumIndices; k++) {
                unsigned i = face.mIndices[k];
                const aiVector3D& v = mesh->mVertices[i];
                Corner c;
                c.position = axes == Axes::From3ds ? std::array<float, 3>{v.x, v.z, -v.y}
                                                   : std::array<float, 3>{v.x, v.y, -v.z};
                for (unsigned ch = 0; ch < AI_MAX_NUMBER_OF_TEXTURECOORDS && mesh->HasTextureCoords(ch); ch++)
                    c.uvs.push_back({mesh->mTextureCoords[ch][i].x, mesh->mTextureCoords[ch][i].y});
                // a mesh without texture coordinates stands for (0, 0), which our corners keep
                if (c.uvs.empty()) c.uvs.push_back({0.0f, 0.0f});
                p.corners.push_back(c);
            }
            if (axes == Axes::FromLwo2) std::reverse(p.corners.begin(), p.corners.end());
            canonical(&p);
            out.push_back(p);
        }
    }
    return out;
}

// Our corner's (u, v) must be the one of assimp's channels for that corner. With one channel that is
// plain equality. With several (an LWO2 layer with more than one UV map) assimp keeps each map in a
// channel of its own, while our reader gives each corner the first entry found over all maps, a
// per-polygon (VMAD) entry of any map before a per-point (VMAP) entry of any map; so a corner may
// take its (u, v) from another map than its neighbour, and any channel is accepted.
bool uvsAgree(const Polygon& ours, const Polygon& theirs) {
    for (size_t k = 0; k < ours.corners.size(); k++) {
        const auto& uv = ours.corners[k].uvs[0];
        const auto& candidates = theirs.corners[k].uvs;
        if (std::find(candidates.begin(), candidates.end(), uv) == candidates.end()) return false;
    }
    return true;
}

struct Comparison {
    std::vector<Polygon> onlyOurs;    // no polygon of assimp's has these positions, material and (u, v)
    std::vector<Polygon> onlyTheirs;
};

// Matches polygons of equal key one to one, each of ours with a twin whose (u, v) agree.
Comparison comparePolygons(std::vector<Polygon> ours, std::vector<Polygon> theirs) {
    auto byKey = [](const Polygon& a, const Polygon& b) { return keyOf(a) < keyOf(b); };
    std::sort(ours.begin(), ours.end(), byKey);
    std::sort(theirs.begin(), theirs.end(), byKey);
    Comparison result;
    size_t i = 0, j = 0;
    while (i < ours.size() || j < theirs.size()) {
        if (j == theirs.size() || (i < ours.size() && byKey(ours[i], theirs[j]))) {
            result.onlyOurs.push_back(ours[i++]);
            continue;
        }
        if (i == ours.size() || byKey(theirs[j], ours[i])) {
            result.onlyTheirs.push_back(theirs[j++]);
            continue;
        }
        // a run of equal keys on both sides
        PolygonKey key = keyOf(ours[i]);
        size_t iEnd = i, jEnd = j;
        while (iEnd < ours.size() && keyOf(ours[iEnd]) == key) iEnd++;
        while (jEnd < theirs.size() && keyOf(theirs[jEnd]) == key) jEnd++;
        std::vector<bool> taken(jEnd - j, false);
        for (; i < iEnd; i++) {
            bool matched = false;
            for (size_t t = j; t < jEnd && !matched; t++) {
                if (taken[t - j] || !uvsAgree(ours[i], theirs[t])) continue;
                taken[t - j] = matched = true;
            }
            if (!matched) result.onlyOurs.push_back(ours[i]);
        }
        for (size_t t = j; t < jEnd; t++)
            if (!taken[t - j]) result.onlyTheirs.push_back(theirs[t]);
        j = jEnd;
    }
    return result;
}

std::string listSome(const std::vector<Polygon>& polygons) {
    std::string out;
    for (size_t i = 0; i < polygons.size() && i < 4; i++) out += "\n    " + describe(polygons[i]);
    if (polygons.size() > 4) out += "\n    ...";
    return out;
}

size_t faceCount(const aiScene* scene) {
    size_t count = 0;
    for (unsigned m = 0; m < scene->mNumMeshes; m++) count += scene->mMeshes[m]->mNumFaces;
    return count;
}

std::set<std::string> ourMaterialNames(const Scene3ds* scene) {
    std::set<std::string> names;
    for (const Material* m = scene->materials; m; m = m->next)
        if (m->name) names.insert(m->name);
    return names;
}

std::set<std::string> assimpMaterialNames(const aiScene* scene) {
    std::set<std::string> names;
    for (unsigned i = 0; i < scene->mNumMaterials; i++) names.insert(materialName(scene->mMaterials[i]));
    names.erase(ASSIMP_3DS_DEFAULT);
    return names;
}

std::string assimpDiffuseTexture(const aiScene* scene, const std::string& material) {
    for (unsigned i = 0; i < scene->mNumMaterials; i++) {
        if (materialName(scene->mMaterials[i]) != material) continue;
        aiString file;
        if (scene->mMaterials[i]->GetTexture(aiTextureType_DIFFUSE, 0, &file) == AI_SUCCESS) return file.C_Str();
    }
    return "";
}

const aiMaterial* assimpMaterial(const aiScene* scene, const std::string& name) {
    for (unsigned i = 0; i < scene->mNumMaterials; i++)
        if (materialName(scene->mMaterials[i]) == name) return scene->mMaterials[i];
    return nullptr;
}

void expectColor(const float* ours, const aiMaterial* theirs, const char* key, unsigned type, unsigned index,
                 const std::string& what) {
    aiColor3D color;
    ASSERT_EQ(theirs->Get(key, type, index, color), AI_SUCCESS) << what;
    EXPECT_NEAR(ours[0], color.r, 1e-5f) << what;
    EXPECT_NEAR(ours[1], color.g, 1e-5f) << what;
    EXPECT_NEAR(ours[2], color.b, 1e-5f) << what;
}

const Material* ourMaterial(const Scene3ds* scene, const std::string& name) {
    for (const Material* m = scene->materials; m; m = m->next)
        if (m->name && name == m->name) return m;
    return nullptr;
}

// Reads with sceneRead and fails the test on a refusal or a warning. The coordinates are compared
// as the files hold them (texcoords_as_read): assimp gives v as read, and where a mesh has no
// entry for a point the two fill in (0, 0) by different rules that the turn t = 1 - v would
// tell apart. The turn itself is checked by the reader tests and the frame tests.
Scene3ds* readOurs(const std::string& path) {
    config.texcoords_as_read = 1;
    testing::internal::CaptureStderr();
    Scene3ds* scene = sceneRead(path.c_str());
    std::string warnings = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(scene) << path << " refused:\n" << warnings;
    EXPECT_EQ(warnings.find("Warning"), std::string::npos) << warnings;
    return scene;
}

// ---- 3DS ----

uint32_t le32At(const std::string& b, size_t at) {
    return (uint32_t)(uint8_t)b[at] | (uint32_t)(uint8_t)b[at + 1] << 8 | (uint32_t)(uint8_t)b[at + 2] << 16 |
           (uint32_t)(uint8_t)b[at + 3] << 24;
}

// The file without its keyframer chunk (0xB000, a child of the main chunk). With a keyframer,
// assimp builds nodes from it and moves every mesh's vertices into the frame of its node (the
// inverse of the object's local axes, an x flip for mirrored objects, the pivot), so its mesh
// vertices are no longer those of the file; without one it keeps them as stored, as we do.
std::string without3dsKeyframer(const std::string& bytes) {
    size_t end = std::min<size_t>(le32At(bytes, 2), bytes.size());
    std::string out = bytes.substr(0, 6);
    size_t pos = 6;
    while (pos + 6 <= end) {
        uint16_t id = (uint16_t)((uint8_t)bytes[pos] | (uint8_t)bytes[pos + 1] << 8);
        uint32_t length = le32At(bytes, pos + 2);
        if (length < 6 || pos + length > end) break;
        if (id != 0xB000) out += bytes.substr(pos, length);
        pos += length;
    }
    uint32_t size = (uint32_t)out.size();
    for (int i = 0; i < 4; i++) out[2 + i] = (char)(size >> (8 * i));
    return out;
}

class Oracle3ds : public ::testing::TestWithParam<std::string> {};

TEST_P(Oracle3ds, AgreesWithAssimp) {
    std::string path = modelsRoot() + "/" + GetParam();
    Scene3ds* ours = readOurs(path);
    ASSERT_TRUE(ours);
    EXPECT_EQ(ours->format, SCENE_FORMAT_3DS);

    std::string bytes = without3dsKeyframer(slurp(path));
    Assimp::Importer importer;
    // no post-processing: assimp's 3DS reader already gives each face its own three vertices and
    // one mesh per object and material, which the polygon multiset does not see
    const aiScene* theirs = importer.ReadFileFromMemory(bytes.data(), bytes.size(), 0, "3ds");
    ASSERT_TRUE(theirs) << importer.GetErrorString();

    std::vector<Polygon> ourList = ourPolygons(ours);
    std::vector<Polygon> theirList = assimpPolygons(theirs, Axes::From3ds);
    EXPECT_EQ(ourList.size(), faceCount(theirs));
    Comparison c = comparePolygons(ourList, theirList);
    EXPECT_TRUE(c.onlyOurs.empty() && c.onlyTheirs.empty())
        << c.onlyOurs.size() << " polygons only ours:" << listSome(c.onlyOurs) << "\n  " << c.onlyTheirs.size()
        << " only assimp's:" << listSome(c.onlyTheirs);

    // the whole file, keyframer and all: assimp places the meshes otherwise but keeps every face
    // and material (with no post-processing it drops no object; its instancing step, which merges
    // the identical boxes of test1.3ds into 5 meshes, is not run)
    Assimp::Importer wholeImporter;
    const aiScene* whole = wholeImporter.ReadFile(path, 0);
    ASSERT_TRUE(whole) << wholeImporter.GetErrorString();
    EXPECT_EQ(ourList.size(), faceCount(whole));
    EXPECT_EQ(assimpMaterialNames(whole), assimpMaterialNames(theirs));

    // 3DS materials: assimp keeps every material of the file, used or not, and adds its default
    // one for faces without a material, which the name comparison leaves out
    EXPECT_EQ(ourMaterialNames(ours), assimpMaterialNames(theirs));
    // texture file names: only the first texture map (0xA200) is read; assimp reports it as the
    // diffuse texture (the specular map of cube_with_specular_texture is not one of ours)
    for (const Material* m = ours->materials; m; m = m->next) {
        if (!m->name) continue;
        EXPECT_EQ(m->textureFile ? m->textureFile : "", assimpDiffuseTexture(theirs, m->name)) << m->name;
        EXPECT_EQ(m->textureRef, m->textureFile ? 1 : 0) << m->name;
        const aiMaterial* t = assimpMaterial(theirs, m->name);
        ASSERT_TRUE(t) << m->name;
        expectColor(m->ambient, t, AI_MATKEY_COLOR_AMBIENT, std::string(m->name) + " ambient");
        expectColor(m->diffuse, t, AI_MATKEY_COLOR_DIFFUSE, std::string(m->name) + " diffuse");
        expectColor(m->specular, t, AI_MATKEY_COLOR_SPECULAR, std::string(m->name) + " specular");
        float opacity = 0;
        ASSERT_EQ(t->Get(AI_MATKEY_OPACITY, opacity), AI_SUCCESS) << m->name;
        EXPECT_NEAR(m->transparency, 1.0f - opacity, 1e-5f) << m->name;
        // assimp gives the shininess as the file's percentage, we as a fraction; assimp leaves it
        // out for materials it shades flat
        float shininess;
        if (t->Get(AI_MATKEY_SHININESS, shininess) == AI_SUCCESS) {
            EXPECT_NEAR(m->shininess * 100, shininess, 1e-3f) << m->name;
        }
    }
    sceneFree(ours);
}

std::vector<std::string> files3ds() {
    return modelFiles("3DS", Kind::Scene3ds);
}

std::string testName(const ::testing::TestParamInfo<std::string>& info) {
    std::string name;
    for (char ch : info.param) name += isalnum((unsigned char)ch) ? ch : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Models, Oracle3ds, ::testing::ValuesIn(files3ds()), testName);

// ---- LWO2 ----

uint32_t be32At(const std::string& b, size_t at) {
    return (uint32_t)(uint8_t)b[at] << 24 | (uint32_t)(uint8_t)b[at + 1] << 16 | (uint32_t)(uint8_t)b[at + 2] << 8 |
           (uint32_t)(uint8_t)b[at + 3];
}

// The number of polygons in POLS chunks of a type other than FACE (subdivision patches, curves):
// the engine draws none of them and reads none, assimp reads patches as faces.
size_t lwo2OtherPolygons(const std::string& bytes) {
    size_t count = 0;
    size_t end = std::min<size_t>(8 + (size_t)be32At(bytes, 4), bytes.size());
    for (size_t pos = 12; pos + 8 <= end;) {
        uint32_t length = be32At(bytes, pos + 4);
        size_t data = pos + 8, chunkEnd = std::min(end, data + length);
        if (bytes.compare(pos, 4, "POLS") == 0 && data + 4 <= chunkEnd && bytes.compare(data, 4, "FACE") != 0) {
            for (size_t p = data + 4; p + 2 <= chunkEnd; count++) {
                unsigned corners = ((uint8_t)bytes[p] << 8 | (uint8_t)bytes[p + 1]) & 0x3FF;
                p += 2;
                for (unsigned k = 0; k < corners && p < chunkEnd; k++) p += (uint8_t)bytes[p] == 0xFF ? 4 : 2;
            }
        }
        pos = data + length + (length & 1);
    }
    return count;
}

// LightWave names files "device:path/file"; assimp turns the device into a path by putting a slash
// after its colon ("C:Users/x.jpg" becomes "C:/Users/x.jpg"). We hand the name on as the file has it.
std::string lightWaveFileName(std::string assimpPath) {
    size_t colon = assimpPath.find(":/");
    if (colon != std::string::npos && assimpPath.find('/') == colon + 1) assimpPath.erase(colon + 1, 1);
    return assimpPath;
}

class OracleLwo2 : public ::testing::TestWithParam<std::string> {};

TEST_P(OracleLwo2, AgreesWithAssimp) {
    std::string path = modelsRoot() + "/" + GetParam();
    Scene3ds* ours = readOurs(path);
    ASSERT_TRUE(ours);
    EXPECT_EQ(ours->format, SCENE_FORMAT_LWO2);

    Assimp::Importer importer;
    // no post-processing: polygons stay polygons (no triangulation), as ours do
    const aiScene* theirs = importer.ReadFile(path, 0);
    ASSERT_TRUE(theirs) << importer.GetErrorString();

    std::vector<Polygon> ourList = ourPolygons(ours);
    std::vector<Polygon> theirList = assimpPolygons(theirs, Axes::FromLwo2);
    size_t patches = lwo2OtherPolygons(slurp(path));
    Comparison c = comparePolygons(ourList, theirList);
    EXPECT_TRUE(c.onlyOurs.empty()) << c.onlyOurs.size() << " polygons only ours:" << listSome(c.onlyOurs);
    // assimp's extra polygons are exactly the patches (Subdivision.lwo is made of them)
    EXPECT_EQ(c.onlyTheirs.size(), patches) << "polygons only assimp's:" << listSome(c.onlyTheirs);
    EXPECT_EQ(ourList.size() + patches, faceCount(theirs));

    // every surface becomes a material on both sides, used by a polygon or not
    std::set<std::string> theirNames = assimpMaterialNames(theirs);
    std::set<std::string> ourNames = ourMaterialNames(ours);
    EXPECT_EQ(ourNames, theirNames);
    for (const std::string& name : theirNames) {
        const Material* m = ourMaterial(ours, name);
        if (!m) continue;
        EXPECT_EQ(m->textureFile ? m->textureFile : "", lightWaveFileName(assimpDiffuseTexture(theirs, name)))
            << name;
        // the diffuse colour is COLR times DIFF on both sides. The specular colour and transparency
        // are not compared: we take GLOS times the base colour as the specular colour and make no
        // LWO2 surface transparent, while assimp reads SPEC and TRAN
        expectColor(m->diffuse, assimpMaterial(theirs, name), AI_MATKEY_COLOR_DIFFUSE, name + " diffuse");
    }
    sceneFree(ours);
}

std::vector<std::string> filesLwo2() {
    return modelFiles("LWO/LWO2", Kind::Lwo2);
}

INSTANTIATE_TEST_SUITE_P(Models, OracleLwo2, ::testing::ValuesIn(filesLwo2()), testName);

// ---- files that are no scene of ours ----

// invalid/ holds empty files named as scenes; LWO/LWOB the older LightWave format, which the
// engine does not read. Each is refused with one warning naming it, as assimp refuses the empty ones.
TEST(OracleFiles, FilesThatAreNoSceneAreRefusedWithAReason) {
    std::vector<std::string> refused;
    std::vector<std::string> all;
    collectFiles(modelsRoot() + "/invalid", &all);
    for (const std::string& path : all) {
        std::string name = path.substr(path.rfind('/') + 1);
        if (name == "empty.3ds" || name == "empty.lwo") refused.push_back(path);
    }
    ASSERT_EQ(refused.size(), 2u) << "invalid/empty.3ds and invalid/empty.lwo";
    all.clear();
    collectFiles(modelsRoot() + "/LWO/LWOB", &all);
    for (const std::string& path : all)
        if (path.size() > 4 && strcasecmp(path.c_str() + path.size() - 4, ".lwo") == 0) refused.push_back(path);
    ASSERT_GT(refused.size(), 2u) << "LWOB files";

    for (const std::string& path : refused) {
        testing::internal::CaptureStderr();
        Scene3ds* scene = sceneRead(path.c_str());
        std::string warnings = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(scene) << path;
        EXPECT_NE(warnings.find("Scene '" + path + "' is neither a 3DS file nor an LWO2 object"), std::string::npos)
            << path << ": " << warnings;
        sceneFree(scene);
    }
    for (const char* name : {"/invalid/empty.3ds", "/invalid/empty.lwo"}) {
        Assimp::Importer importer;
        EXPECT_FALSE(importer.ReadFile(modelsRoot() + name, 0)) << name;
    }
}

// The parameterised suites find their files when the program starts; an empty folder would make
// them vanish without a failure, so the folders are checked here.
TEST(OracleFiles, TheModelFoldersHoldScenes) {
    EXPECT_FALSE(files3ds().empty()) << modelsRoot() << "/3DS";
    EXPECT_FALSE(filesLwo2().empty()) << modelsRoot() << "/LWO/LWO2";
}

}  // namespace
