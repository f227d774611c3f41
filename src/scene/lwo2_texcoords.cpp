// LWO2 texture coordinates: each corner takes the first matching entry of the layer's UV maps,
// found through per-point and per-polygon indexes instead of a search per corner.
#include <stdlib.h>

#include "scene/scene.h"
#include "scene/scene_reader.h"

// Entries win in `uvSets` order, then in entry order: the indexes keep the first one they meet.
void lwo2AssignTexCoords(SceneObject* object) {
    int points = object->vertexCount;
    int faces = object->faceCount;
    if (!object->uvSets || points == 0 || faces == 0) return;

    // per-point sets: the winning entry of every point
    const UvEntry** byPoint = (const UvEntry**)sceneAlloc((size_t)points, sizeof(UvEntry*));
    size_t polygonEntries = 0;
    for (const UvSet* set = object->uvSets; set; set = set->next) {
        if (set->perPolygon) {
            polygonEntries += (size_t)set->count;
            continue;
        }
        for (int i = 0; i < set->count; i++) {
            const UvEntry* e = &set->entries[i];
            if (e->pointIndex >= 0 && e->pointIndex < points && !byPoint[e->pointIndex]) byPoint[e->pointIndex] = e;
        }
    }

    // per-polygon sets: the entries bucketed by polygon (a stable counting sort keeps their order)
    int* first = (int*)sceneAlloc((size_t)faces + 1, sizeof(int));
    const UvEntry** bucketed = (const UvEntry**)sceneAlloc(polygonEntries, sizeof(UvEntry*));
    for (const UvSet* set = object->uvSets; set; set = set->next) {
        if (!set->perPolygon) continue;
        for (int i = 0; i < set->count; i++) {
            int polygon = set->entries[i].polygonIndex;
            if (polygon >= 0 && polygon < faces) first[polygon + 1]++;
        }
    }
    for (int f = 0; f < faces; f++) first[f + 1] += first[f];
    int* fill = (int*)sceneAlloc((size_t)faces, sizeof(int));
    for (int f = 0; f < faces; f++) fill[f] = first[f];
    for (const UvSet* set = object->uvSets; set; set = set->next) {
        if (!set->perPolygon) continue;
        for (int i = 0; i < set->count; i++) {
            int polygon = set->entries[i].polygonIndex;
            if (polygon >= 0 && polygon < faces) bucketed[fill[polygon]++] = &set->entries[i];
        }
    }

    // for one polygon at a time, the winning entry of each of its points; cleared after the polygon
    const UvEntry** inPolygon = (const UvEntry**)sceneAlloc((size_t)points, sizeof(UvEntry*));
    for (int f = 0; f < faces; f++) {
        for (int i = first[f]; i < first[f + 1]; i++) {
            int point = bucketed[i]->pointIndex;
            if (point >= 0 && point < points && !inPolygon[point]) inPolygon[point] = bucketed[i];
        }
        SceneFace* face = &object->faces[f];
        for (int k = 0; k < face->cornerCount; k++) {
            FaceCorner* corner = &face->corners[k];
            const UvEntry* e = inPolygon[corner->vertexIndex];
            if (!e) e = byPoint[corner->vertexIndex];
            if (!e) continue;
            corner->u = e->u;
            corner->v = sceneTexCoordT(e->v);
        }
        for (int i = first[f]; i < first[f + 1]; i++) {
            int point = bucketed[i]->pointIndex;
            if (point >= 0 && point < points) inPolygon[point] = nullptr;
        }
    }
    free(inPolygon);
    free(fill);
    free(bucketed);
    free(first);
    free(byPoint);
}
