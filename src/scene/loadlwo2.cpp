// LWO2 reader: an IFF FORM of type LWO2 into a scene. Layers become objects, surfaces materials,
// polygon tags pick each face's surface, UV vertex maps give texture coordinates and still image
// clips the texture file names.
#include <stdlib.h>
#include <string.h>

#include "scene/scene.h"
#include "scene/scene_reader.h"

#define LWO2_ID(a, b, c, d) ((uint32_t)(a) << 24 | (uint32_t)(b) << 16 | (uint32_t)(c) << 8 | (uint32_t)(d))

enum : uint32_t {
    LWO2_FORM = LWO2_ID('F', 'O', 'R', 'M'),
    LWO2_TYPE = LWO2_ID('L', 'W', 'O', '2'),
    LWO2_LAYR = LWO2_ID('L', 'A', 'Y', 'R'),
    LWO2_PNTS = LWO2_ID('P', 'N', 'T', 'S'),
    LWO2_POLS = LWO2_ID('P', 'O', 'L', 'S'),
    LWO2_FACE = LWO2_ID('F', 'A', 'C', 'E'),
    LWO2_PTAG = LWO2_ID('P', 'T', 'A', 'G'),
    LWO2_SURF = LWO2_ID('S', 'U', 'R', 'F'),
    LWO2_TAGS = LWO2_ID('T', 'A', 'G', 'S'),
    LWO2_CLIP = LWO2_ID('C', 'L', 'I', 'P'),
    LWO2_STIL = LWO2_ID('S', 'T', 'I', 'L'),
    LWO2_VMAP = LWO2_ID('V', 'M', 'A', 'P'),
    LWO2_VMAD = LWO2_ID('V', 'M', 'A', 'D'),
    LWO2_TXUV = LWO2_ID('T', 'X', 'U', 'V'),
    LWO2_COLR = LWO2_ID('C', 'O', 'L', 'R'),
    LWO2_DIFF = LWO2_ID('D', 'I', 'F', 'F'),
    LWO2_GLOS = LWO2_ID('G', 'L', 'O', 'S'),
    LWO2_BLOK = LWO2_ID('B', 'L', 'O', 'K'),
    LWO2_IMAG = LWO2_ID('I', 'M', 'A', 'G'),
};

#define LWO2_MAX_CORNERS 1023   // the corner count is the low 10 bits of a polygon's first word
#define LWO2_MAX_POINT 65535    // corners hold 16-bit vertex indices

struct ReaderLwo2 {
    SceneReader r;
    Scene3ds* scene;
    int layer;  // index of the current object, -1 before the first
};

// The layer the geometry chunks go to; chunks before the first LAYR open an implicit one.
static SceneObject* lwo2Layer(ReaderLwo2* d) {
    if (d->layer < 0) {
        appendObject(d->scene);
        d->layer = d->scene->objectCount - 1;
    }
    return &d->scene->objects[d->layer];
}

// A variable-length index: 0xFF then three bytes, else two bytes.
static uint32_t lwo2Index(SceneReader* r, size_t end) {
    if (!sceneHave(r, end, 1)) return 0;
    if (r->data[r->pos] == 0xFF) return sceneU32(r, end) & 0xFFFFFF;
    return sceneU16(r, end);
}

static void lwo2Points(ReaderLwo2* d, size_t end) {
    SceneReader* r = &d->r;
    SceneObject* object = lwo2Layer(d);
    size_t count = (end - r->pos) / 12;
    free(object->vertices);
    object->vertices = (SceneVertex*)sceneAlloc(count, sizeof(SceneVertex));
    object->vertexCount = (int)count;
    for (size_t i = 0; i < count; i++)
        for (int k = 0; k < 3; k++) object->vertices[i].position[k] = sceneF32(r, end);
}

// One pass over the polygons: counts them and their corners and checks every point index.
static void lwo2CountPolygons(ReaderLwo2* d, const SceneObject* object, size_t end, int* polygons, size_t* corners) {
    SceneReader* r = &d->r;
    char label[64];
    sceneChunkLabel(r, r->chunkId, r->chunkStart, label, sizeof label);
    *polygons = 0;
    *corners = 0;
    while (r->pos < end) {
        size_t start = r->pos;
        int count = sceneU16(r, end) & LWO2_MAX_CORNERS;
        if (!r->refused && count == 0) {
            sceneRefuse(r, "%s: polygon %d at offset %zu has no corners", label, *polygons, start);
            return;
        }
        for (int k = 0; k < count; k++) {
            uint32_t point = lwo2Index(r, end);
            if (r->refused) return;
            if (point > LWO2_MAX_POINT || point >= (uint32_t)object->vertexCount) {
                sceneRefuse(r, "%s: polygon %d names point %u, the layer has %d points%s", label, *polygons, point,
                            object->vertexCount, point > LWO2_MAX_POINT ? " (a corner indexes at most 65536)" : "");
                return;
            }
        }
        (*polygons)++;
        *corners += (size_t)count;
    }
}

static void lwo2Polygons(ReaderLwo2* d, size_t end) {
    SceneReader* r = &d->r;
    SceneObject* object = lwo2Layer(d);
    // patches, curves and the other polygon types are not drawn
    if (sceneU32(r, end) != LWO2_FACE) return;
    size_t first = r->pos;
    int polygons;
    size_t corners;
    lwo2CountPolygons(d, object, end, &polygons, &corners);
    if (r->refused) return;
    free(object->faces);
    free(object->cornerStore);
    object->faces = (SceneFace*)sceneAlloc((size_t)polygons, sizeof(SceneFace));
    object->cornerStore = (FaceCorner*)sceneAlloc(corners, sizeof(FaceCorner));
    object->faceCount = polygons;
    r->pos = first;
    FaceCorner* corner = object->cornerStore;
    for (int f = 0; f < polygons; f++) {
        SceneFace* face = &object->faces[f];
        face->cornerCount = (uint16_t)(sceneU16(r, end) & LWO2_MAX_CORNERS);
        face->corners = corner;
        face->tagIndex = -1;
        for (int k = 0; k < face->cornerCount; k++) corner++->vertexIndex = (uint16_t)lwo2Index(r, end);
    }
}

static void lwo2PolygonTags(ReaderLwo2* d, size_t end) {
    SceneReader* r = &d->r;
    SceneObject* object = lwo2Layer(d);
    if (object->faceCount == 0) return;
    if (sceneU32(r, end) != LWO2_SURF) return;
    while (r->pos < end) {
        uint32_t polygon = lwo2Index(r, end);
        uint32_t tag = lwo2Index(r, end);
        // a pair naming a polygon the layer does not have is passed over
        if (!r->refused && polygon < (uint32_t)object->faceCount) object->faces[polygon].tagIndex = (int)tag;
    }
}

static void lwo2Tags(ReaderLwo2* d, size_t end) {
    SceneReader* r = &d->r;
    char name[SCENE_NAME_MAX + 1];
    while (r->pos < end && sceneStringPadded(r, end, name)) {
        SurfaceTag* tag = (SurfaceTag*)sceneAlloc(1, sizeof(SurfaceTag));
        tag->name = sceneCopyText(name);
        tag->next = d->scene->tags;
        d->scene->tags = tag;
        d->scene->tagCount++;
    }
}

static void lwo2Clip(ReaderLwo2* d, size_t end) {
    SceneReader* r = &d->r;
    uint32_t index = sceneU32(r, end);
    uint32_t type = sceneU32(r, end);
    sceneU16(r, end);  // the sub-chunk's size: the name is read up to its terminator
    if (r->refused || type != LWO2_STIL) return;
    char name[SCENE_NAME_MAX + 1];
    if (!sceneStringPadded(r, end, name)) return;
    ImageClip* clip = (ImageClip*)sceneAlloc(1, sizeof(ImageClip));
    clip->index = index;
    clip->fileName = sceneCopyText(name);
    clip->next = d->scene->clips;
    d->scene->clips = clip;
    d->scene->clipCount++;
}

// Reads the header of a sub-chunk (ID4, U2 length) inside [pos, end); false after a refusal.
static bool lwo2SubChunk(ReaderLwo2* d, size_t end, const char* within, uint32_t* id, size_t* subEnd) {
    SceneReader* r = &d->r;
    size_t start = r->pos;
    char label[64];
    sceneChunkLabel(r, r->chunkId, r->chunkStart, label, sizeof label);
    if (end - start < 6) {
        sceneRefuse(r, "%s: %zu stray bytes at offset %zu, too few for a sub-chunk header", label, end - start, start);
        return false;
    }
    *id = sceneU32(r, end);
    uint16_t length = sceneU16(r, end);
    if (length > end - r->pos) {
        char sub[64];
        sceneChunkLabel(r, *id, start, sub, sizeof sub);
        sceneRefuse(r, "%s: sub-%s has length %u, which runs past the end of its %s (%zu bytes left)", label, sub,
                    length, within, end - r->pos);
        return false;
    }
    *subEnd = r->pos + length;
    return true;
}

static void lwo2Block(ReaderLwo2* d, Material* material, size_t end) {
    SceneReader* r = &d->r;
    uint32_t id;
    size_t subEnd;
    while (r->pos < end && lwo2SubChunk(d, end, "texture block", &id, &subEnd)) {
        // the last image of the surface wins, whatever the block's channel
        if (id == LWO2_IMAG) material->textureRef = (int)lwo2Index(r, subEnd);
        if (!r->refused) r->pos = subEnd;
    }
}

static void lwo2Surface(ReaderLwo2* d, size_t end) {
    SceneReader* r = &d->r;
    Material* material = newMaterial();
    material->next = d->scene->materials;
    d->scene->materials = material;
    d->scene->materialCount++;
    char name[SCENE_NAME_MAX + 1];
    if (!sceneStringPadded(r, end, name)) return;
    material->name = sceneCopyText(name);
    if (!sceneStringPadded(r, end, name)) return;  // the source surface, not used
    uint32_t id;
    size_t subEnd;
    while (r->pos < end && lwo2SubChunk(d, end, "surface", &id, &subEnd)) {
        float* base = material->ambient;  // COLR, the base colour that DIFF and GLOS scale
        if (id == LWO2_COLR) {
            for (int i = 0; i < 3; i++) base[i] = sceneF32(r, subEnd);
        } else if (id == LWO2_DIFF) {
            float level = sceneF32(r, subEnd);
            for (int i = 0; i < 3; i++) material->diffuse[i] = level * base[i];
        } else if (id == LWO2_GLOS) {
            float level = sceneF32(r, subEnd);
            for (int i = 0; i < 3; i++) material->specular[i] = level * base[i];
        } else if (id == LWO2_BLOK && subEnd - r->pos > 4) {
            lwo2Block(d, material, subEnd);
        }
        if (!r->refused) r->pos = subEnd;
    }
}

static void lwo2VertexMap(ReaderLwo2* d, size_t end, bool perPolygon) {
    SceneReader* r = &d->r;
    SceneObject* object = lwo2Layer(d);
    uint32_t type = sceneU32(r, end);
    uint16_t dimension = sceneU16(r, end);
    if (r->refused || type != LWO2_TXUV || dimension != 2) return;
    char name[SCENE_NAME_MAX + 1];
    if (!sceneStringPadded(r, end, name)) return;
    // room for as many entries as the shortest entry allows
    size_t room = (end - r->pos) / (perPolygon ? 12 : 10);
    UvSet* set = (UvSet*)sceneAlloc(1, sizeof(UvSet));
    set->perPolygon = perPolygon;
    set->entries = (UvEntry*)sceneAlloc(room, sizeof(UvEntry));
    set->next = object->uvSets;
    object->uvSets = set;
    object->uvSetCount++;
    while (r->pos < end) {
        uint32_t point = lwo2Index(r, end);
        uint32_t polygon = perPolygon ? lwo2Index(r, end) : 0;
        float u = sceneF32(r, end);
        float v = sceneF32(r, end);
        if (r->refused) return;
        // entries for points or polygons the layer does not have are passed over
        if (point >= (uint32_t)object->vertexCount) continue;
        if (perPolygon && polygon >= (uint32_t)object->faceCount) continue;
        UvEntry* entry = &set->entries[set->count++];
        entry->u = u;
        entry->v = v;
        entry->pointIndex = (int)point;
        entry->polygonIndex = perPolygon ? (int)polygon : 0;
    }
}

// A clip and its place in the newest-first list, so that sorting by index keeps the newest first.
struct Lwo2ClipKey {
    uint32_t index;
    int order;
    const ImageClip* clip;
};

static int lwo2ClipOrder(const void* a, const void* b) {
    const Lwo2ClipKey* x = (const Lwo2ClipKey*)a;
    const Lwo2ClipKey* y = (const Lwo2ClipKey*)b;
    if (x->index != y->index) return x->index < y->index ? -1 : 1;
    return x->order - y->order;
}

// The newest clip with `index`: the first of its run in the sorted keys.
static const ImageClip* lwo2FindClip(const Lwo2ClipKey* keys, int count, uint32_t index) {
    int low = 0, high = count;
    while (low < high) {
        int middle = low + (high - low) / 2;
        if (keys[middle].index < index) low = middle + 1;
        else high = middle;
    }
    return low < count && keys[low].index == index ? keys[low].clip : nullptr;
}

// Tags take the newest surface of their name, faces the surface of their tag, and textured
// surfaces the file name of the newest still clip with their clip index.
static void lwo2ResolveSurfaces(Scene3ds* scene) {
    SceneNameIndex surfaces = {};
    for (Material* m = scene->materials; m; m = m->next)
        if (m->name && !sceneIndexGet(&surfaces, m->name)) sceneIndexPut(&surfaces, m->name, m);
    SurfaceTag** tags = (SurfaceTag**)sceneAlloc((size_t)scene->tagCount, sizeof(SurfaceTag*));
    int t = scene->tagCount;
    for (SurfaceTag* tag = scene->tags; tag; tag = tag->next) {
        tag->surface = (Material*)sceneIndexGet(&surfaces, tag->name);
        tags[--t] = tag;  // the list is newest first, tags are numbered in file order
    }
    for (int o = 0; o < scene->objectCount; o++) {
        SceneObject* object = &scene->objects[o];
        for (int f = 0; f < object->faceCount; f++) {
            SceneFace* face = &object->faces[f];
            if (face->tagIndex >= 0 && face->tagIndex < scene->tagCount) face->material = tags[face->tagIndex]->surface;
        }
    }
    free(tags);
    sceneIndexFree(&surfaces);

    Lwo2ClipKey* keys = (Lwo2ClipKey*)sceneAlloc((size_t)scene->clipCount, sizeof(Lwo2ClipKey));
    int count = 0;
    for (const ImageClip* clip = scene->clips; clip; clip = clip->next, count++) keys[count] = {clip->index, count, clip};
    qsort(keys, (size_t)count, sizeof *keys, lwo2ClipOrder);
    for (Material* m = scene->materials; m; m = m->next) {
        if (m->textureRef == 0) continue;
        const ImageClip* clip = lwo2FindClip(keys, count, (uint32_t)m->textureRef);
        if (clip) m->textureFile = sceneCopyText(clip->fileName);
        else m->textureRef = 0;
    }
    free(keys);
}

Scene3ds* loadLwo2(const uint8_t* data, size_t size, const char* path) {
    if (size < 12 || memcmp(data, "FORM", 4) != 0 || memcmp(data + 8, "LWO2", 4) != 0) return nullptr;
    ReaderLwo2 d = {};
    sceneReaderInit(&d.r, data, size, path, true);
    d.scene = (Scene3ds*)sceneAlloc(1, sizeof(Scene3ds));
    d.layer = -1;
    SceneReader* r = &d.r;
    d.r.pos = 4;
    size_t formEnd = 8 + (size_t)sceneU32(r, size);
    if (formEnd > size) sceneRefuse(r, "the file ends at byte %zu, before its form does (at byte %zu)", size, formEnd);
    r->pos = 12;
    while (r->pos < formEnd) {
        size_t start = r->pos;
        if (formEnd - start < 8) {
            sceneRefuse(r, "%zu stray bytes at offset %zu, too few for a chunk header", formEnd - start, start);
            break;
        }
        uint32_t id = sceneU32(r, formEnd);
        uint32_t length = sceneU32(r, formEnd);
        sceneReaderEnter(r, id, start);
        if (length > formEnd - r->pos) {
            char label[64];
            sceneChunkLabel(r, id, start, label, sizeof label);
            sceneRefuse(r, "%s: size %u runs past the end of the form (%zu bytes left)", label, length, formEnd - r->pos);
            break;
        }
        size_t end = r->pos + length;
        switch (id) {
        case LWO2_LAYR:
            appendObject(d.scene);
            d.layer = d.scene->objectCount - 1;
            break;
        case LWO2_PNTS: lwo2Points(&d, end); break;
        case LWO2_POLS: lwo2Polygons(&d, end); break;
        case LWO2_PTAG: lwo2PolygonTags(&d, end); break;
        case LWO2_TAGS: lwo2Tags(&d, end); break;
        case LWO2_CLIP: lwo2Clip(&d, end); break;
        case LWO2_SURF: lwo2Surface(&d, end); break;
        case LWO2_VMAP: lwo2VertexMap(&d, end, false); break;
        case LWO2_VMAD: lwo2VertexMap(&d, end, true); break;
        default: break;
        }
        if (r->refused) break;
        // IFF chunks of odd size are followed by a pad byte
        r->pos = end + (length & 1);
    }
    sceneCheckCorners(r, d.scene);
    if (r->refused) return sceneReaderFinish(r, d.scene);
    lwo2ResolveSurfaces(d.scene);
    for (int o = 0; o < d.scene->objectCount; o++) lwo2AssignTexCoords(&d.scene->objects[o]);
    d.scene->format = SCENE_FORMAT_LWO2;
    return d.scene;
}
