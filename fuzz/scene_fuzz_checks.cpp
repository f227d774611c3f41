// The checks of a scene returned from fuzzed bytes; see scene_fuzz_checks.h.
#include "scene_fuzz_checks.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "fuzz_support.h"

// Reports the broken rule with the object and face or vertex it was found at, then aborts so the
// fuzzer keeps the input as a crash; object -1 marks a rule about the whole scene.
static void fuzzSceneFail(const char* what, int object, int index) {
    fprintf(stderr, "scene accepted with %s (object %d, item %d)\n", what, object, index);
    abort();
}

static bool fuzzFinite3(const float* v) {
    return isfinite(v[0]) && isfinite(v[1]) && isfinite(v[2]);
}

// A face material counts as the scene's only when its address is a node of the scene's material
// list; the walk is linear for each face.
static bool fuzzSceneOwnsMaterial(const Scene3ds* scene, const Material* material) {
    for (const Material* m = scene->materials; m; m = m->next)
        if (m == material) return true;
    return false;
}

// Runs once on an object's opaque faces and once on its transparent ones; each corner index is
// checked only against the upper bound, the vertexCount of object o itself.
static void fuzzSceneCheckFaces(const Scene3ds* scene, int o, const SceneFace* faces, int count) {
    const SceneObject* object = &scene->objects[o];
    for (int f = 0; f < count; f++) {
        const SceneFace* face = &faces[f];
        for (int k = 0; k < face->cornerCount; k++)
            if (face->corners[k].vertexIndex >= object->vertexCount) fuzzSceneFail("a corner past the vertices", o, f);
        if (!fuzzFinite3(face->normal)) fuzzSceneFail("a face normal that is not finite", o, f);
        if (face->material && !fuzzSceneOwnsMaterial(scene, face->material))
            fuzzSceneFail("a face material not in the scene", o, f);
    }
}

static void fuzzSceneCheck(const Scene3ds* scene, int facesBeforeSplit) {
    int faces = 0, transparentObjects = 0;
    for (int o = 0; o < scene->objectCount; o++) {
        const SceneObject* object = &scene->objects[o];
        // Counts are checked before the loops below use them as bounds.
        if (object->faceCount < 0 || object->vertexCount < 0 || object->transparentFaceCount < 0)
            fuzzSceneFail("a negative count", o, 0);
        fuzzSceneCheckFaces(scene, o, object->faces, object->faceCount);
        fuzzSceneCheckFaces(scene, o, object->transparentFaces, object->transparentFaceCount);
        faces += object->faceCount + object->transparentFaceCount;
        // The comparison adds 1 for each object that has at least one transparent face.
        transparentObjects += object->transparentFaceCount > 0;
        for (int i = 0; i < object->vertexCount; i++) {
            const SceneVertex* v = &object->vertices[i];
            if (!fuzzFinite3(v->normal) || !fuzzFinite3(v->tangent) || !fuzzFinite3(v->bitangent))
                fuzzSceneFail("a vertex frame that is not finite", o, i);
        }
    }
    // facesBeforeSplit is the opaque total taken before splitTransparentFaces. For example,
    // objects of 10 and 4 faces where 3 of the first move give 7 + 3 + 4 + 0 = 14, matching, and
    // one transparent object.
    if (faces != facesBeforeSplit) fuzzSceneFail("faces lost or gained by the transparent split", -1, faces);
    if (transparentObjects != scene->transparentObjectCount) fuzzSceneFail("a wrong transparent object count", -1, 0);
}

void fuzzSceneInput(Scene3ds* (*reader)(const uint8_t*, size_t, const char*), const uint8_t* data, size_t size) {
    FUZZ_GUARDED({
        Scene3ds* scene = reader(data, size, "fuzz-input");
        if (scene) {
            // Counted before post-processing, because the split moves faces out of faceCount into
            // transparentFaceCount.
            int faces = 0;
            for (int o = 0; o < scene->objectCount; o++) faces += scene->objects[o].faceCount;
            computeNormals(scene);
            splitTransparentFaces(scene);
            fuzzSceneCheck(scene, faces);
            sceneFree(scene);
        }
    });
}
