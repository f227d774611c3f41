// Preparing scenes for drawing: the materials' textures and the vertex arrays, once per scene.
#include <GL/gl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "core/report.h"
#include "platform/file.h"
#include "platform/glext.h"
#include "resources/texture.h"
#include "scene/render_scene.h"
#include "scene/render_shared.h"

#define RENDER_REASON_SIZE 300

// The prepared scenes are kept in order of first preparation, up to RENDER_MAX_SCENES, and are
// matched by the scene's pointer.
static RenderScene* renderScenes[RENDER_MAX_SCENES];
static int renderSceneCount = 0;

RenderScene* renderSceneFind(const Scene3ds* scene) {
    for (int i = 0; i < renderSceneCount; i++)
        if (renderScenes[i]->scene == scene) return renderScenes[i];
    return nullptr;
}

// The block is zero-filled, so every count, pointer and buffer name of a new RenderScene starts at
// 0 or null. Running out of memory stops the program, so this never returns null.
static void* renderAllocate(size_t count, size_t size) {
    // an empty stream still gets a block, so that no pointer handed to GL is null
    void* block = calloc(count ? count : 1, size);
    if (!block) fatalError("Out of memory");
    return block;
}

// ---------------------------------------------------------------------------------------------
// Material textures

static int renderFileExists(const char* path) {
    // A file counts as existing when it can be opened for reading.
    FileHandle* file = fileOpen(path, "rb");
    if (!file) return 0;
    fileClose(file);
    return 1;
}

// Copies `text` to `out` when it fits.
static int renderFit(char* out, size_t size, const char* text) {
    // snprintf returns the length it wanted to write, so the text fits only when that is below
    // `size`. For example, with a size of 8, "abcdefg" (7) fits, while "abcdefgh" (8) is cut and
    // refused.
    return snprintf(out, size, "%s", text) < (int)size;
}

// `name` in the real directory `dir` (the first `dirLength` characters of `model`), found
// ignoring case: 3DS files often name their pictures in capitals.
static int renderFindCaseless(const char* model, int dirLength, const char* name, char* out, size_t size) {
    char dir[FILE_MAX_PATH + 1];
    // a model named without a directory lies in the current one (a precision of 0 would print
    // nothing at all)
    const int written = dirLength ? snprintf(dir, sizeof dir, "%.*s", dirLength, model) : snprintf(dir, sizeof dir, ".");
    // A directory prefix too long for `dir` is refused rather than listed truncated.
    if (written >= (int)sizeof dir) return 0;
    DirListing* listing = dirOpen(dir);
    if (!listing) return 0;
    int found = 0;
    // The loop stops at the first match that ignores case, gives a path that fits and opens; a
    // match that fails these tests lets the search continue.
    for (const char* entry = dirRead(listing); entry && !found; entry = dirRead(listing))
        if (strcasecmp(entry, name) == 0)
            found = snprintf(out, size, "%.*s%s", dirLength, model, entry) < (int)size && renderFileExists(out);
    dirClose(listing);
    return found;
}

// Tries three paths in order: the map's bare name (after the last '/', '\\' or ':') next to the
// model, the same name found ignoring case in that directory, then the file as written with
// backslashes turned to slashes. For model "data/ship.3ds" and file "C:\\MAPS\\HULL.GIF", the
// tries are "data/HULL.GIF", a caseless match such as "data/hull.gif", then "C:/MAPS/HULL.GIF".
int renderFindTextureFile(const char* model, const char* file, char* out, size_t size) {
    const char* slash = strrchr(model, '/');
    // The prefix keeps the slash ("data/" gives 5), and it is 0 when the model path has no slash.
    const int dirLength = slash ? (int)(slash - model) + 1 : 0;
    const char* name = file;
    for (const char* p = file; *p; p++)
        if (*p == '/' || *p == '\\' || *p == ':') name = p + 1;
    // A file name ending in a separator leaves the name empty, and the two directory tries are
    // skipped.
    if (*name) {
        if (snprintf(out, size, "%.*s%s", dirLength, model, name) < (int)size && renderFileExists(out)) return 1;
        if (renderFindCaseless(model, dirLength, name, out, size)) return 1;
    }
    // `out` may still hold a failed try, so it is overwritten here.
    if (!renderFit(out, size, file)) return 0;
    for (char* p = out; *p; p++)
        if (*p == '\\') *p = '/';
    return renderFileExists(out);
}

// A file already refused for an earlier material of the scene is not reported again.
static int renderReportedBefore(const RenderScene* prepared, int count, const char* file) {
    // Only materials before `count` are compared, since later slots are not filled yet. Only those
    // that ended as RENDER_TEXTURE_MISSING are considered, and names match ignoring case.
    for (int i = 0; i < count; i++)
        if (prepared->materialTextures[i] == RENDER_TEXTURE_MISSING && prepared->materials[i]->textureFile &&
            strcasecmp(prepared->materials[i]->textureFile, file) == 0)
            return 1;
    return 0;
}

// Returns RENDER_TEXTURE_NONE for a material with no map, RENDER_TEXTURE_MISSING for a map
// reference without a file name or a file that cannot be found or loaded, and otherwise the loaded
// slot.
static int renderLoadMaterialTexture(const RenderScene* prepared, int index, const Material* m, const char* model) {
    if (m->textureRef == 0 && !m->textureFile) return RENDER_TEXTURE_NONE;
    if (!m->textureFile) return RENDER_TEXTURE_MISSING;
    const char* materialName = m->name ? m->name : "";
    char path[FILE_MAX_PATH + 1];
    if (!renderFindTextureFile(model, m->textureFile, path, sizeof path)) {
        if (!renderReportedBefore(prepared, index, m->textureFile))
            logWarning("Texture '%s' of material '%s' in '%s' not found", m->textureFile, materialName, model);
        return RENDER_TEXTURE_MISSING;
    }
    char reason[RENDER_REASON_SIZE];
    int slot = textureLoadIfUsable(path, reason, sizeof reason);
    if (slot < 0) {
        if (!renderReportedBefore(prepared, index, m->textureFile))
            logWarning("Texture '%s' of material '%s' in '%s' cannot be used: %s", m->textureFile, materialName,
                       model, reason);
        return RENDER_TEXTURE_MISSING;
    }
    // mipmapped and repeating, for coordinates beyond the picture; the picture as it is
    if (textureTable.slots[slot]->glId == -1) textureSetFlags(slot, 0);
    textureUpload(slot);
    return slot;
}

// The material list is walked twice, once to count and once to fill. Slots are filled in list
// order, so renderReportedBefore sees every earlier material's result.
static void renderLoadMaterialTextures(RenderScene* prepared, const char* model) {
    const Scene3ds* scene = prepared->scene;
    int count = 0;
    for (const Material* m = scene->materials; m; m = m->next) count++;
    prepared->materials = (const Material**)renderAllocate(count, sizeof(Material*));
    prepared->materialTextures = (int*)renderAllocate(count, sizeof(int));
    int i = 0;
    for (const Material* m = scene->materials; m; m = m->next, i++) {
        prepared->materials[i] = m;
        prepared->materialTextures[i] = renderLoadMaterialTexture(prepared, i, m, model);
    }
    prepared->materialCount = count;
    prepared->texturesLoaded = 1;
}

// This is a linear lookup by pointer. Without a prepared scene, or for a material not in its list,
// it falls back to RENDER_TEXTURE_NONE when there is no map and to RENDER_TEXTURE_MISSING
// otherwise, never to a slot.
int renderMaterialTexture(const RenderScene* prepared, const Material* material) {
    if (prepared)
        for (int i = 0; i < prepared->materialCount; i++)
            if (prepared->materials[i] == material) return prepared->materialTextures[i];
    return material->textureRef == 0 && !material->textureFile ? RENDER_TEXTURE_NONE : RENDER_TEXTURE_MISSING;
}

// ---------------------------------------------------------------------------------------------
// Vertex arrays

static int renderFaceCorners(const SceneFace* face) {
    // A polygon of n corners gives n - 2 fan triangles of 3 corners each: a triangle gives 3, a
    // quad 6, and fewer than three corners give 0.
    return face->cornerCount >= 3 ? 3 * (face->cornerCount - 2) : 0;
}

// Counts (when `runs` is null) or fills the runs of one face array of every object, and the
// corners they hold; returns the number of runs.
static int renderBuildRuns(const RenderScene* prepared, int transparent, RenderRun* runs, int* corners) {
    const Scene3ds* scene = prepared->scene;
    int count = 0;
    for (int o = 0; o < scene->objectCount; o++) {
        const SceneObject* object = &scene->objects[o];
        const SceneFace* faces = transparent ? object->transparentFaces : object->faces;
        const int faceCount = transparent ? object->transparentFaceCount : object->faceCount;
        for (int f = 0; f < faceCount; f++) {
            if (f == 0 || faces[f].material != faces[f - 1].material) {
                if (runs) {
                    RenderRun* run = &runs[count];
                    run->first = *corners;
                    run->count = 0;
                    run->object = o;
                    run->material = faces[f].material;
                    run->texture = faces[f].material ? renderMaterialTexture(prepared, faces[f].material)
                                                     : RENDER_TEXTURE_MISSING;
                }
                count++;
            }
            const int n = renderFaceCorners(&faces[f]);
            if (runs) runs[count - 1].count += n;
            *corners += n;
            // The total is capped at INT_MAX / 4 corners; a larger scene stops the program.
            if (*corners < 0 || *corners > INT_MAX / 4) fatalError("Scene too large to draw");
        }
    }
    return count;
}

// The fan triangles of one polygon. Edge flags mark the polygon's own edges: the first corner's
// edge always, the second's on the last triangle, the third's (back to corner 0) on the first.
static void renderFillFace(RenderScene* prepared, const SceneObject* object, const SceneFace* face, int at) {
    // For a quad (n = 4), i = 2 writes corners 1,2,0 with edges T,F,T, and i = 3 writes 2,3,0 with
    // edges T,T,F. The diagonals 2→0 and 0→2 are never flagged, so outlines show only the quad's
    // four sides.
    const int n = face->cornerCount;
    for (int i = 2; i < n; i++) {
        const int picks[3] = {i - 1, i, 0};
        const GLboolean edges[3] = {GL_TRUE, (GLboolean)(i == n - 1), (GLboolean)(i == 2)};
        for (int j = 0; j < 3; j++, at++) {
            const FaceCorner* corner = &face->corners[picks[j]];
            const SceneVertex* vertex = &object->vertices[corner->vertexIndex];
            memcpy(&prepared->positions[(size_t)at * 3], vertex->position, 3 * sizeof(float));
            memcpy(&prepared->vertexNormals[(size_t)at * 3], vertex->normal, 3 * sizeof(float));
            memcpy(&prepared->faceNormals[(size_t)at * 3], face->normal, 3 * sizeof(float));
            prepared->texCoords[(size_t)at * 2] = corner->u;
            prepared->texCoords[(size_t)at * 2 + 1] = corner->v;
            prepared->edgeFlags[at] = edges[j];
            // This maps the corner back to its vertex in the object, for values kept per vertex
            // rather than per corner.
            prepared->cornerVertex[at] = corner->vertexIndex;
        }
    }
}

// The faces in the order of the runs: the opaque faces of every object, then the transparent.
static void renderFillStreams(RenderScene* prepared) {
    const Scene3ds* scene = prepared->scene;
    int at = 0;
    // The order is opaque then transparent, and within each, object by object, the same order as
    // renderBuildRuns, so each run's `first` matches `at` here.
    for (int pass = 0; pass < 2; pass++)
        for (int o = 0; o < scene->objectCount; o++) {
            const SceneObject* object = &scene->objects[o];
            const SceneFace* faces = pass ? object->transparentFaces : object->faces;
            const int faceCount = pass ? object->transparentFaceCount : object->faceCount;
            for (int f = 0; f < faceCount; f++) {
                renderFillFace(prepared, object, &faces[f], at);
                at += renderFaceCorners(&faces[f]);
            }
        }
    renderFillNormalLines(prepared);
}

// The lines are written in the order and number counted into normalLineCount: the faces of three
// corners or more in each object's opaque array.
void renderFillNormalLines(RenderScene* prepared) {
    const Scene3ds* scene = prepared->scene;
    float* line = prepared->normalLines;
    for (int o = 0; o < scene->objectCount; o++) {
        const SceneObject* object = &scene->objects[o];
        for (int f = 0; f < object->faceCount; f++) {
            if (object->faces[f].cornerCount < 3) continue;
            renderFaceNormalLine(object, &object->faces[f], line);
            line += 6;
        }
    }
}

// The streams that never change go to GL memory once; without buffer objects, or when the GL
// cannot hold them, they are drawn from client memory.
static void renderUploadStreams(RenderScene* prepared) {
    // Without buffer objects `buffer` stays 0 from allocation, and every stream is drawn from
    // client memory.
    if (!glCaps.vertexBufferObject) return;
    const size_t n = (size_t)prepared->cornerCount;
    const size_t sizes[5] = {n * 3 * sizeof(float), n * 3 * sizeof(float), n * 3 * sizeof(float),
                             n * 2 * sizeof(float), n * sizeof(GLboolean)};
    const void* data[5] = {prepared->positions, prepared->vertexNormals, prepared->faceNormals,
                           prepared->texCoords, prepared->edgeFlags};
    GLintptrARB* offsets[5] = {&prepared->positionsAt, &prepared->vertexNormalsAt, &prepared->faceNormalsAt,
                               &prepared->texCoordsAt, &prepared->edgeFlagsAt};
    // Each stream starts on a 16-byte boundary. For 3 corners, positions take 36 bytes rounded to
    // 48, vertex normals start at 48, face normals at 96, texture coordinates at 144 (24 rounded
    // to 32), edge flags at 176 (3 rounded to 16), and the total is 192.
    size_t total = 0;
    for (int i = 0; i < 5; i++) {
        *offsets[i] = (GLintptrARB)total;
        total += (sizes[i] + 15) & ~(size_t)15;
    }
    // A pending error is cleared first, so the check at the end sees only errors from these calls.
    glGetError();
    glExt.glGenBuffersARB(1, &prepared->buffer);
    glExt.glBindBufferARB(GL_ARRAY_BUFFER_ARB, prepared->buffer);
    // A scene with no corners still gets a 16-byte store, so the allocation is never of size zero.
    glExt.glBufferDataARB(GL_ARRAY_BUFFER_ARB, (GLsizeiptrARB)(total ? total : 16), nullptr, GL_STATIC_DRAW_ARB);
    for (int i = 0; i < 5; i++)
        if (sizes[i]) glExt.glBufferSubDataARB(GL_ARRAY_BUFFER_ARB, *offsets[i], (GLsizeiptrARB)sizes[i], data[i]);
    glExt.glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    // On any GL error `buffer` is set to 0, so the drawing falls back to client memory.
    if (glGetError() != GL_NO_ERROR) prepared->buffer = 0;
}

// Runs are counted first and then filled. `filled` restarts at 0, so run starts index the combined
// stream, opaque then transparent.
static void renderBuildStreams(RenderScene* prepared) {
    int corners = 0;
    const int opaqueRuns = renderBuildRuns(prepared, 0, nullptr, &corners);
    const int opaqueCorners = corners;
    const int runCount = opaqueRuns + renderBuildRuns(prepared, 1, nullptr, &corners);
    prepared->runs = (RenderRun*)renderAllocate(runCount, sizeof(RenderRun));
    prepared->runCount = runCount;
    prepared->opaqueRuns = opaqueRuns;
    prepared->cornerCount = corners;
    prepared->opaqueCorners = opaqueCorners;
    int filled = 0;
    renderBuildRuns(prepared, 0, prepared->runs, &filled);
    renderBuildRuns(prepared, 1, prepared->runs + opaqueRuns, &filled);

    const size_t n = (size_t)corners;
    prepared->positions = (float*)renderAllocate(n * 3, sizeof(float));
    prepared->vertexNormals = (float*)renderAllocate(n * 3, sizeof(float));
    prepared->faceNormals = (float*)renderAllocate(n * 3, sizeof(float));
    prepared->texCoords = (float*)renderAllocate(n * 2, sizeof(float));
    prepared->edgeFlags = (GLboolean*)renderAllocate(n, sizeof(GLboolean));
    prepared->cornerVertex = (uint16_t*)renderAllocate(n, sizeof(uint16_t));
    const Scene3ds* scene = prepared->scene;
    // normalLineCount starts at 0 from allocation and counts the same faces that
    // renderFillNormalLines writes.
    for (int o = 0; o < scene->objectCount; o++)
        for (int f = 0; f < scene->objects[o].faceCount; f++)
            if (scene->objects[o].faces[f].cornerCount >= 3) prepared->normalLineCount++;
    prepared->normalLines = (float*)renderAllocate((size_t)prepared->normalLineCount * 6, sizeof(float));
    // The streams are filled before the upload, which copies them as they are.
    renderFillStreams(prepared);
    renderUploadStreams(prepared);
}

// A scene is built only on its first call, with textures before streams because the runs read
// materialTextures. Later calls ignore modelPath, can only raise `moving`, and add the
// light-vector stream once any bump layer asks for it.
void renderPrepareScene(Scene3ds* scene, const char* modelPath, const ObjectLayer* layers, int moving) {
    RenderScene* prepared = renderSceneFind(scene);
    if (!prepared) {
        if (renderSceneCount >= RENDER_MAX_SCENES) fatalError("Too many scenes to draw (limited to %d)", RENDER_MAX_SCENES);
        prepared = (RenderScene*)renderAllocate(1, sizeof(RenderScene));
        prepared->scene = scene;
        renderScenes[renderSceneCount++] = prepared;
        renderLoadMaterialTextures(prepared, modelPath);
        renderBuildStreams(prepared);
    }
    if (moving) prepared->moving = 1;
    for (const ObjectLayer* layer = layers; layer; layer = layer->next)
        if (layer->mode == RENDER_BUMP && !prepared->lightVectors)
            prepared->lightVectors = (float*)renderAllocate((size_t)prepared->cornerCount * 3, sizeof(float));
}

// A scene that was never prepared is ignored.
void renderSceneMoved(const Scene3ds* scene) {
    RenderScene* prepared = renderSceneFind(scene);
    if (prepared) prepared->moved = 1;
}

void renderSceneReset() {
    for (int i = 0; i < renderSceneCount; i++) {
        RenderScene* prepared = renderScenes[i];
        // The buffer is deleted only when one exists and the delete entry point was loaded.
        if (prepared->buffer && glExt.glDeleteBuffersARB) glExt.glDeleteBuffersARB(1, &prepared->buffer);
        free(prepared->materials);
        free(prepared->materialTextures);
        free(prepared->positions);
        free(prepared->vertexNormals);
        free(prepared->faceNormals);
        free(prepared->texCoords);
        free(prepared->edgeFlags);
        free(prepared->cornerVertex);
        free(prepared->lightVectors);
        free(prepared->runs);
        free(prepared->normalLines);
        free(prepared);
        renderScenes[i] = nullptr;
    }
    renderSceneCount = 0;
}
