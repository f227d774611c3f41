// 3DS reader: the chunk tree of a 3DS file into objects (vertices, triangles, texture coordinates,
// material groups) and materials. Hierarchy, animation, lights and cameras are skipped.
#include <stdlib.h>
#include <string.h>

#include "core/report.h"
#include "scene/scene.h"
#include "scene/scene_reader.h"

// Chunk IDs are matched against 16-bit values read by sceneU16. load3ds compares data[0] to the
// low byte of CHUNK_MAIN and data[1] to its high byte, so IDs are stored low byte first.
enum {
    CHUNK_MAIN = 0x4D4D,
    CHUNK_EDITOR = 0x3D3D,
    CHUNK_OBJECT = 0x4000,
    CHUNK_MESH = 0x4100,
    CHUNK_VERTICES = 0x4110,
    CHUNK_FACES = 0x4120,
    CHUNK_FACE_MATERIAL = 0x4130,
    CHUNK_TEXCOORDS = 0x4140,
    CHUNK_MATERIAL = 0xAFFF,
    CHUNK_MATERIAL_NAME = 0xA000,
    CHUNK_AMBIENT = 0xA010,
    CHUNK_DIFFUSE = 0xA020,
    CHUNK_SPECULAR = 0xA030,
    CHUNK_SHININESS = 0xA040,
    CHUNK_TRANSPARENCY = 0xA050,
    CHUNK_TEXTURE_MAP = 0xA200,
    CHUNK_MAP_FILE = 0xA300,
    CHUNK_COLOR_FLOAT = 0x0010,
    CHUNK_COLOR_24 = 0x0011,
    CHUNK_LINEAR_COLOR_24 = 0x0012,
    CHUNK_LINEAR_COLOR_FLOAT = 0x0013,
    CHUNK_PERCENT_INT = 0x0030,
    CHUNK_PERCENT_FLOAT = 0x0031,
};

// A chunk's extent in the file: [start, end), the 6-byte header included.
struct Chunk3ds {
    uint16_t id;
    size_t start;
    size_t end;
    bool wholeFile;  // the pseudo-parent of the main chunk
};

// State shared by every read3ds function. materialsByName is filled by the scene level only once a
// material chunk has been read completely, and is looked up by face-material groups at the moment
// they are read, so a group can only find materials whose chunks come earlier in the file.
struct Reader3ds {
    SceneReader r;
    Scene3ds* scene;
    SceneNameIndex materialsByName;  // the newest material of each name, for the face groups
};

// Reads the header of the next child of `parent` and checks that the child lies inside it. Known
// chunks consume only the fields they read, so a parent's loop also meets what follows those
// fields inside a child (the material groups nested in a face list) as its own children.
static bool read3dsHeader(Reader3ds* d, const Chunk3ds* parent, Chunk3ds* child) {
    SceneReader* r = &d->r;
    // Every chunk loop calls this function, so once any reader has refused, all levels stop at
    // their next header and the recursion unwinds.
    if (r->refused) return false;
    size_t start = r->pos;
    // Callers loop only while pos < parent->end, so this subtraction cannot wrap.
    size_t left = parent->end - start;
    char label[64];
    if (left < 6) {
        if (parent->wholeFile) {
            sceneRefuse(r, "the file has %zu bytes, too few for the main chunk's header", left);
        } else {
            sceneChunkLabel(r, parent->id, parent->start, label, sizeof label);
            sceneRefuse(r, "%s: %zu stray bytes at offset %zu, too few for a chunk header", label, left, start);
        }
        return false;
    }
    // A header is a 2-byte ID followed by a 4-byte length that counts the header itself. Both
    // reads are bounded by the parent's end.
    child->id = sceneU16(r, parent->end);
    uint32_t length = sceneU32(r, parent->end);
    child->start = start;
    child->wholeFile = false;
    sceneChunkLabel(r, child->id, start, label, sizeof label);
    // A length under 6 would put the child's end inside its own header. With length 0, for
    // example, read3dsSkip would set pos back to start and the parent's loop would never advance.
    if (length < 6) {
        sceneRefuse(r, "%s: length %u is shorter than a chunk header", label, length);
        return false;
    }
    // Example: a child at offset 100 with length 20 needs bytes up to 120. If the parent ends at
    // 110, left is 10 and the child is refused.
    if (length > left) {
        if (parent->wholeFile) {
            sceneRefuse(r, "%s: length %u runs past the end of the file (%zu bytes left)", label, length, left);
        } else {
            char parentLabel[64];
            sceneChunkLabel(r, parent->id, parent->start, parentLabel, sizeof parentLabel);
            sceneRefuse(r, "%s: length %u runs past the end of its parent, %s (%zu bytes left)", label, length,
                        parentLabel, left);
        }
        return false;
    }
    child->end = start + length;
    return true;
}

// Jumps to the chunk's end, however much of it was read. After a refusal, pos is left where it is.
static void read3dsSkip(Reader3ds* d, const Chunk3ds* chunk) {
    if (!d->r.refused) d->r.pos = chunk->end;
}

// Containers may hold themselves; the depth bound keeps a crafted file from exhausting the stack.
static bool read3dsDeeper(Reader3ds* d, const Chunk3ds* chunk, int depth) {
    if (depth < SCENE_MAX_DEPTH) return true;
    char label[64];
    sceneChunkLabel(&d->r, chunk->id, chunk->start, label, sizeof label);
    sceneRefuse(&d->r, "%s: containers nested deeper than %d levels", label, SCENE_MAX_DEPTH);
    return false;
}

// Reads the colour sub-chunks of a colour chunk. Each float or 24-bit sub-chunk, whether gamma or
// linear, overwrites the whole colour, so the last one wins. If none is present, out gets black.
static void read3dsColor(Reader3ds* d, const Chunk3ds* chunk, float* out) {
    SceneReader* r = &d->r;
    float color[3] = {0.0f, 0.0f, 0.0f};
    Chunk3ds c;
    while (r->pos < chunk->end && read3dsHeader(d, chunk, &c)) {
        sceneReaderEnter(r, c.id, c.start);
        if (c.id == CHUNK_COLOR_FLOAT || c.id == CHUNK_LINEAR_COLOR_FLOAT) {
            for (int i = 0; i < 3; i++) color[i] = sceneF32(r, c.end);
        } else if (c.id == CHUNK_COLOR_24 || c.id == CHUNK_LINEAR_COLOR_24) {
            // Bytes map to 0..1, so a byte of 128 becomes 128 / 255, about 0.502.
            for (int i = 0; i < 3; i++) color[i] = (float)sceneU8(r, c.end) / 255.0f;
        } else {
            read3dsSkip(d, &c);
        }
    }
    memcpy(out, color, sizeof color);
}

// The integer form is divided by 100, so 75 becomes 0.75. The float form is stored as read. The
// result is 0 when neither form is present.
static float read3dsPercent(Reader3ds* d, const Chunk3ds* chunk) {
    SceneReader* r = &d->r;
    float value = 0.0f;
    Chunk3ds c;
    while (r->pos < chunk->end && read3dsHeader(d, chunk, &c)) {
        sceneReaderEnter(r, c.id, c.start);
        if (c.id == CHUNK_PERCENT_INT) {
            value = (float)sceneU16(r, c.end) / 100.0f;
        } else if (c.id == CHUNK_PERCENT_FLOAT) {
            value = sceneF32(r, c.end);
        } else {
            read3dsSkip(d, &c);
        }
    }
    return value;
}

// The string sits at the start of the chunk, and pos stays just past it. For an object chunk this
// lets read3dsObjectLevel begin at the children after the name. A later text chunk frees and
// replaces the earlier value. If the string read fails, the field is left unchanged.
static void read3dsText(Reader3ds* d, const Chunk3ds* c, char** field) {
    char text[SCENE_NAME_MAX + 1];
    sceneReaderEnter(&d->r, c->id, c->start);
    if (!sceneString(&d->r, c->end, text)) return;
    free(*field);
    *field = sceneCopyText(text);
}

// Parses one material chunk into `material`. The texture-map chunk recurses into this same
// function with the same material, so the map file name nested inside it is found at the deeper
// level.
static void read3dsMaterialLevel(Reader3ds* d, Material* material, const Chunk3ds* chunk, int depth) {
    SceneReader* r = &d->r;
    Chunk3ds c;
    while (r->pos < chunk->end && read3dsHeader(d, chunk, &c)) {
        switch (c.id) {
        case CHUNK_MATERIAL_NAME: read3dsText(d, &c, &material->name); break;
        case CHUNK_AMBIENT: read3dsColor(d, &c, material->ambient); break;
        case CHUNK_DIFFUSE: read3dsColor(d, &c, material->diffuse); break;
        case CHUNK_SPECULAR: read3dsColor(d, &c, material->specular); break;
        case CHUNK_SHININESS: material->shininess = read3dsPercent(d, &c); break;
        case CHUNK_TRANSPARENCY: material->transparency = read3dsPercent(d, &c); break;
        case CHUNK_TEXTURE_MAP:
            if (read3dsDeeper(d, &c, depth)) read3dsMaterialLevel(d, material, &c, depth + 1);
            break;
        case CHUNK_MAP_FILE:
            read3dsText(d, &c, &material->textureFile);
            // textureRef set to 1 marks that the material names a texture file.
            material->textureRef = 1;
            break;
        default: read3dsSkip(d, &c); break;
        }
    }
}

// Each record is three 32-bit floats, 12 bytes. A second vertex chunk frees and replaces the first
// list.
static void read3dsVertices(Reader3ds* d, SceneObject* object, const Chunk3ds* c) {
    SceneReader* r = &d->r;
    sceneReaderEnter(r, c->id, c->start);
    uint16_t count = sceneU16(r, c->end);
    if (!sceneCountFits(r, c->end, count, 12, "vertices")) return;
    sceneArrayFree(d->scene, object->vertices);
    object->vertices = (SceneVertex*)sceneArrayAlloc(d->scene, count, sizeof(SceneVertex));
    object->vertexCount = count;
    const uint8_t* in = r->data + r->pos;  // count * 12 bytes, checked above
    for (int i = 0; i < count; i++, in += 12) {
        float x = sceneFloatOf(sceneLe32At(in)), y = sceneFloatOf(sceneLe32At(in + 4)), z = sceneFloatOf(sceneLe32At(in + 8));
        // the file's Z-up axes become Y-up
        float* p = object->vertices[i].position;
        // The file point (1, 2, 3) is stored as (1, 3, -2): x stays, the file's z becomes y, and
        // the file's y becomes -z.
        p[0] = x;
        p[1] = z;
        p[2] = -y;
    }
    r->pos += (size_t)count * 12;
}

// Each record is 8 bytes: three 16-bit vertex indices and then a 16-bit flags word. The corners of
// all faces come from one store, three per face, so face i uses cornerStore[3i] to cornerStore[3i
// + 2].
static void read3dsFaces(Reader3ds* d, SceneObject* object, const Chunk3ds* c) {
    SceneReader* r = &d->r;
    sceneReaderEnter(r, c->id, c->start);
    uint16_t count = sceneU16(r, c->end);
    if (!sceneCountFits(r, c->end, count, 8, "faces")) return;
    sceneArrayFree(d->scene, object->faces);
    sceneArrayFree(d->scene, object->cornerStore);
    object->faces = (SceneFace*)sceneArrayAlloc(d->scene, count, sizeof(SceneFace));
    object->cornerStore = (FaceCorner*)sceneArrayAlloc(d->scene, (size_t)count * 3, sizeof(FaceCorner));
    object->faceCount = count;
    const uint8_t* in = r->data + r->pos;  // count * 8 bytes, checked above
    for (int i = 0; i < count; i++, in += 8) {
        SceneFace* face = &object->faces[i];
        face->cornerCount = 3;
        face->corners = &object->cornerStore[3 * i];
        for (int k = 0; k < 3; k++) face->corners[k].vertexIndex = sceneLe16At(in + 2 * k);
        face->flags = sceneLe16At(in + 6);
    }
    r->pos += (size_t)count * 8;
}

// A group is a name, a 16-bit count and then 16-bit face indices. It sets the material of each
// listed face, found through the name index.
static void read3dsFaceMaterial(Reader3ds* d, SceneObject* object, const Chunk3ds* c) {
    SceneReader* r = &d->r;
    char name[SCENE_NAME_MAX + 1];
    sceneReaderEnter(r, c->id, c->start);
    if (!sceneString(r, c->end, name)) return;
    uint16_t count = sceneU16(r, c->end);
    if (!sceneCountFits(r, c->end, count, 2, "face indices")) return;
    Material* material = (Material*)sceneIndexGet(&d->materialsByName, name);
    const uint8_t* in = r->data + r->pos;  // count * 2 bytes, checked above
    r->pos += (size_t)count * 2;
    for (int i = 0; i < count; i++) {
        uint16_t index = sceneLe16At(in + 2 * i);
        // Example: for an object with 10 faces, an index of 10 refuses the whole file.
        if (index >= object->faceCount) {
            sceneRefuse(r, "chunk 0x%04X at offset %zu: material group '%s' names face %d, the object has %d faces",
                        (unsigned)c->id, c->start, name, index, object->faceCount);
            return;
        }
        object->faces[index].material = material;
    }
}

// Each texture coordinate chunk becomes a new set that is pushed on the front of the list.
// read3dsAssignTexCoords reads only the front set, which is the newest. Entries are 8 bytes (u, v)
// and are indexed by vertex.
static void read3dsTexCoords(Reader3ds* d, SceneObject* object, const Chunk3ds* c) {
    SceneReader* r = &d->r;
    sceneReaderEnter(r, c->id, c->start);
    uint16_t count = sceneU16(r, c->end);
    if (!sceneCountFits(r, c->end, count, 8, "texture coordinates")) return;
    UvSet* set = (UvSet*)sceneAlloc(1, sizeof(UvSet));
    set->count = count;
    set->entries = (UvEntry*)sceneArrayAlloc(d->scene, count, sizeof(UvEntry));
    const uint8_t* in = r->data + r->pos;  // count * 8 bytes, checked above
    for (int i = 0; i < count; i++, in += 8) {
        set->entries[i].u = sceneFloatOf(sceneLe32At(in));
        set->entries[i].v = sceneFloatOf(sceneLe32At(in + 4));
    }
    r->pos += (size_t)count * 8;
    set->next = object->uvSets;
    object->uvSets = set;
    object->uvSetCount++;
}

// Parses an object chunk and its mesh chunk. The object is passed by index, and its pointer is
// fetched again each time round the loop.
static void read3dsObjectLevel(Reader3ds* d, int objectIndex, const Chunk3ds* chunk, int depth) {
    SceneReader* r = &d->r;
    Chunk3ds c;
    while (r->pos < chunk->end && read3dsHeader(d, chunk, &c)) {
        // no object is appended at this level, so the pointer stays valid for the chunk
        SceneObject* object = &d->scene->objects[objectIndex];
        switch (c.id) {
        case CHUNK_MESH:
            if (read3dsDeeper(d, &c, depth)) read3dsObjectLevel(d, objectIndex, &c, depth + 1);
            break;
        case CHUNK_VERTICES: read3dsVertices(d, object, &c); break;
        case CHUNK_FACES: read3dsFaces(d, object, &c); break;
        case CHUNK_FACE_MATERIAL: read3dsFaceMaterial(d, object, &c); break;
        case CHUNK_TEXCOORDS: read3dsTexCoords(d, object, &c); break;
        default: read3dsSkip(d, &c); break;
        }
    }
}

// Handles the main and editor chunks. Object chunks are parsed at depth + 1 without a depth check;
// only the nested mesh and editor containers go through read3dsDeeper.
static void read3dsSceneLevel(Reader3ds* d, const Chunk3ds* chunk, int depth) {
    SceneReader* r = &d->r;
    Chunk3ds c;
    while (r->pos < chunk->end && read3dsHeader(d, chunk, &c)) {
        switch (c.id) {
        case CHUNK_EDITOR:
            if (read3dsDeeper(d, &c, depth)) read3dsSceneLevel(d, &c, depth + 1);
            break;
        case CHUNK_OBJECT: {
            SceneObject* object = appendObject(d->scene);
            read3dsText(d, &c, &object->name);
            // appendObject has just added the object, so it is the last one.
            read3dsObjectLevel(d, d->scene->objectCount - 1, &c, depth + 1);
            break;
        }
        // The material is indexed only after its whole chunk is read, because its name may come
        // from any sub-chunk. A later material with the same name replaces the earlier one in the
        // index. Unnamed materials are kept in the list but not indexed.
        case CHUNK_MATERIAL: {
            Material* material = newMaterial();
            read3dsMaterialLevel(d, material, &c, depth + 1);
            material->next = d->scene->materials;
            d->scene->materials = material;
            d->scene->materialCount++;
            if (material->name) sceneIndexPut(&d->materialsByName, material->name, material);
            break;
        }
        default: read3dsSkip(d, &c); break;
        }
    }
}

// Every corner takes (u, v) from the object's newest texture coordinate set, v turned by
// sceneTexCoordT; a corner whose vertex has no entry there keeps (0, 0), and the object is named once.
static void read3dsAssignTexCoords(Reader3ds* d) {
    for (int o = 0; o < d->scene->objectCount; o++) {
        SceneObject* object = &d->scene->objects[o];
        const UvSet* set = object->uvSets;
        if (!set) continue;
        bool missing = false;
        for (int f = 0; f < object->faceCount; f++) {
            SceneFace* face = &object->faces[f];
            for (int k = 0; k < face->cornerCount; k++) {
                FaceCorner* corner = &face->corners[k];
                // Example: with a set of 8 entries, a corner on vertex 9 has no entry, keeps (0,
                // 0) and triggers the single warning for this object.
                if (corner->vertexIndex >= set->count) {
                    missing = true;
                    continue;
                }
                corner->u = set->entries[corner->vertexIndex].u;
                corner->v = sceneTexCoordT(set->entries[corner->vertexIndex].v);
            }
        }
        if (missing)
            logWarning("Scene '%s': object '%s' has %d texture coordinates for %d vertices; the corners without "
                       "one get (0, 0)",
                       d->r.path, object->name ? object->name : "", set->count, object->vertexCount);
    }
}

Scene3ds* load3ds(const uint8_t* data, size_t size, const char* path) {
    // Returns nullptr before allocating anything unless the first two bytes are the main chunk ID,
    // low byte first.
    if (size < 2 || data[0] != (CHUNK_MAIN & 0xFF) || data[1] != (CHUNK_MAIN >> 8)) return nullptr;
    Reader3ds d = {};
    sceneReaderInit(&d.r, data, size, path, false);
    d.scene = (Scene3ds*)sceneAlloc(1, sizeof(Scene3ds));
    sceneArenaOpen(d.scene, size);
    // A pseudo-parent that spans the whole file, so the main chunk's header is checked against the
    // file size.
    Chunk3ds file = {0, 0, size, true};
    Chunk3ds main;
    if (read3dsHeader(&d, &file, &main)) read3dsSceneLevel(&d, &main, 0);
    // The name index is needed only while chunks are being read, so it is freed before any return.
    sceneIndexFree(&d.materialsByName);
    sceneCheckCorners(&d.r, d.scene);
    // After a refusal, the result comes from sceneReaderFinish. Texture coordinates are assigned
    // only to a scene that was read in full.
    if (d.r.refused) return sceneReaderFinish(&d.r, d.scene);
    // This runs after all chunks are read, so it does not matter whether the face lists or the
    // texture coordinate sets came first in the file.
    read3dsAssignTexCoords(&d);
    d.scene->format = SCENE_FORMAT_3DS;
    return d.scene;
}
