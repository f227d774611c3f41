// Scene records: new objects and materials, and freeing a whole scene.
#include <stdlib.h>
#include <string.h>

#include "core/report.h"
#include "scene/scene.h"
#include "scene/scene_arena.h"

SceneObject* appendObject(Scene3ds* scene) {
    int count = scene->objectCount;
    // the array's room doubles whenever the count reaches a power of two, so that a file of many
    // objects costs no quadratic copying; the room is derived from the count alone
    if ((count & (count - 1)) == 0) {
        size_t room = count ? (size_t)count * 2 : 1;
        SceneObject* grown = (SceneObject*)realloc(scene->objects, room * sizeof(SceneObject));
        if (!grown) fatalError("Out of memory");
        scene->objects = grown;
    }
    SceneObject* object = &scene->objects[count];
    memset(object, 0, sizeof *object);
    scene->objectCount = count + 1;
    return object;
}

Material* newMaterial() {
    Material* material = (Material*)sceneAlloc(1, sizeof(Material));
    for (int i = 0; i < 3; i++) material->diffuse[i] = 0.7f;
    material->shininess = 1.0f;
    return material;
}

static void sceneFreeUvSets(Scene3ds* scene, UvSet* set) {
    while (set) {
        UvSet* next = set->next;
        sceneArrayFree(scene, set->entries);
        free(set);
        set = next;
    }
}

void sceneFree(Scene3ds* scene) {
    if (!scene) return;
    for (int o = 0; o < scene->objectCount; o++) {
        SceneObject* object = &scene->objects[o];
        free(object->name);
        sceneArrayFree(scene, object->faces);
        sceneArrayFree(scene, object->transparentFaces);
        sceneArrayFree(scene, object->cornerStore);
        sceneArrayFree(scene, object->vertices);
        sceneFreeUvSets(scene, object->uvSets);
    }
    free(scene->objects);
    for (Material* m = scene->materials; m;) {
        Material* next = m->next;
        free(m->name);
        free(m->textureFile);
        free(m);
        m = next;
    }
    for (SurfaceTag* t = scene->tags; t;) {
        SurfaceTag* next = t->next;
        free(t->name);
        free(t);
        t = next;
    }
    for (ImageClip* c = scene->clips; c;) {
        ImageClip* next = c->next;
        free(c->fileName);
        free(c);
        c = next;
    }
    sceneArenaClose(scene);
    free(scene);
}
