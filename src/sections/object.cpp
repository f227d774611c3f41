// Object sections: objectShader draws a scene, objectMorph a scene moving from one model to another,
// objectMatrix a scene in copies placed step by step, with live tweaking of the step in debug runs.
#include "sections/sections.h"

#include <GL/gl.h>
#include <SDL/SDL.h>
#include <stdio.h>

#include "core/config.h"
#include "core/report.h"
#include "core/section.h"
#include "core/state.h"
#include "platform/file.h"
#include "resources/draw.h"
#include "resources/spline.h"
#include "scene/object_layers.h"
#include "scene/render.h"
#include "scene/render_scene.h"
#include "scene/scene.h"

#define OBJECT_PATH_SIZE (FILE_MAX_PATH + 1)  // longer model paths cannot be opened

struct ObjectShaderData {
    Scene3ds* scene;
    ObjectLayer* layers;
    float clearDepth;
};

struct ObjectMorphData {
    Scene3ds* start;    // a private copy of the first model, never drawn or changed
    Scene3ds* working;  // the cached first model, whose positions are rewritten and drawn
    Scene3ds* end;
    ObjectLayer* layers;
    float clearDepth;
};

// The offsets the tweak keys add to the step, in this order.
enum ObjectTweak {
    TWEAK_SCALE_X, TWEAK_SCALE_Y, TWEAK_SCALE_Z, TWEAK_ROTATE_X, TWEAK_ROTATE_Y, TWEAK_ROTATE_Z,
    TWEAK_TRANSLATE_X, TWEAK_TRANSLATE_Y, TWEAK_TRANSLATE_Z, TWEAK_COUNT
};

struct ObjectMatrixData {
    Scene3ds* scene;
    ObjectLayer* layers;
    float clearDepth;
    unsigned char editable;
    float tweak[TWEAK_COUNT];
};

// Copies of an objectMatrix: each draws the whole model once per layer.
#define OBJECT_MAX_COPIES 1000

void applySplineTransform(float time, int i) {
    float c[SPLINE_MAX_CHANNELS] = {};
    sectionSplineValue(i, time, c);
    glScalef(c[0], c[1], c[2]);
    glRotatef(c[3], 1.0f, 0.0f, 0.0f);
    glRotatef(c[4], 0.0f, 1.0f, 0.0f);
    glRotatef(c[5], 0.0f, 0.0f, 1.0f);
    glTranslatef(c[6], c[7], c[8]);
}

// Keys 1 to 9 pick an offset, Q raises and A lowers it once per press, R clears all, D prints
// the step as a spline key.
static void objectTweak(ObjectMatrixData* v) {
    for (int i = 0; i < TWEAK_COUNT; i++) {
        if (!keyState[SDLK_1 + i]) continue;
        const float step = i <= TWEAK_SCALE_Z ? 0.1f : 0.5f;
        if (keyState[SDLK_q]) v->tweak[i] += step;
        if (keyState[SDLK_a]) v->tweak[i] -= step;
    }
    if (keyState[SDLK_r])
        for (float& offset : v->tweak) offset = 0.0f;
    if (keyState[SDLK_d]) {
        const float* t = v->tweak;
        printf(";ScaleX ScaleY ScaleZ RotateX RotateY RotateZ TranslateX TranslateY TranslateZ\n");
        printf("%f %f %f %f %f %f %f %f %F\n", t[0] + 1.0f, t[1] + 1.0f, t[2] + 1.0f, t[3], t[4], t[5], t[6], t[7],
               t[8]);
        fflush(stdout);
        keyState[SDLK_d] = 0;
    }
    keyState[SDLK_q] = 0;
    keyState[SDLK_a] = 0;
}

void applyStepTransform(float time, int i) {
    ObjectMatrixData* v = (ObjectMatrixData*)currentSection->vars;
    if (v->editable == 1 && (config.debug & 1)) objectTweak(v);
    const float* t = v->tweak;
    float c[SPLINE_MAX_CHANNELS] = {};
    sectionSplineValue(i, time, c);
    glTranslatef(c[6] + t[TWEAK_TRANSLATE_X], c[7] + t[TWEAK_TRANSLATE_Y], c[8] + t[TWEAK_TRANSLATE_Z]);
    glRotatef(c[3] + t[TWEAK_ROTATE_X], 1.0f, 0.0f, 0.0f);
    glRotatef(c[4] + t[TWEAK_ROTATE_Y], 0.0f, 1.0f, 0.0f);
    glRotatef(c[5] + t[TWEAK_ROTATE_Z], 0.0f, 0.0f, 1.0f);
    glScalef(c[0] + t[TWEAK_SCALE_X], c[1] + t[TWEAK_SCALE_Y], c[2] + t[TWEAK_SCALE_Z]);
}

// The model path of objectShader and objectMatrix: the directory string followed by the file.
// False when the two do not fit in one path.
static int objectModelPath(char* path) {
    const Section* s = currentSection;
    return snprintf(path, OBJECT_PATH_SIZE, "%s%s", s->strings[0], s->strings[1]) < OBJECT_PATH_SIZE;
}

// Every spline of the section places the scene, in order.
static void objectPlace() {
    for (int i = 0; i < currentSection->splineCount; i++) applySplineTransform(currentSection->runTime, i);
}

// objectShader and objectMorph take one param that has no effect, and any strings past the third.
static void objectCheckCounts() {
    sectionCheckParams(1);
    if (currentSection->stringCount < 3) sectionError("at least 3 strings needed");
}

void objectShaderLoad() {
    objectCheckCounts();
    ObjectShaderData* v = (ObjectShaderData*)sectionAllocateVars(sizeof(ObjectShaderData));
    char path[OBJECT_PATH_SIZE];
    if (!objectModelPath(path))
        sectionError("ObjectShader: model path too long (limited to %d characters)", FILE_MAX_PATH);
    sectionCheckFound(path, "model");
    sectionCheckFound(currentSection->strings[2], "object layer script");
    v->scene = sceneLoad(path);
    if (!v->scene)
        sectionError("ObjectShader: Error loading %s%s", currentSection->strings[0], currentSection->strings[1]);
    v->layers = loadObjectLayers(currentSection->strings[2]);
    renderPrepareScene(v->scene, path, v->layers, 0);
}

void objectShaderExec() {
    const ObjectShaderData* v = (const ObjectShaderData*)currentSection->vars;
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    objectPlace();
    renderLayers(v->scene, v->layers, v->clearDepth);
    glPopMatrix();
}

// The morph reads every vertex of the working scene in both models.
static int objectCovers(const Scene3ds* model, const Scene3ds* working) {
    if (model->objectCount < working->objectCount) return 0;
    for (int o = 0; o < working->objectCount; o++)
        if (model->objects[o].vertexCount < working->objects[o].vertexCount) return 0;
    return 1;
}

void objectMorphLoad() {
    objectCheckCounts();
    ObjectMorphData* v = (ObjectMorphData*)sectionAllocateVars(sizeof(ObjectMorphData));
    const char* startPath = currentSection->strings[0];
    const char* endPath = currentSection->strings[1];
    sectionCheckFound(startPath, "model");
    sectionCheckFound(endPath, "model");
    sectionCheckFound(currentSection->strings[2], "object layer script");
    v->start = sceneRead(startPath);
    v->working = v->start ? sceneLoad(startPath) : nullptr;
    if (!v->start || !v->working) sectionError("ObjectMorph: Error loading start object %s", startPath);
    v->end = sceneLoad(endPath);
    if (!v->end) sectionError("ObjectMorph: Error loading end object %s", endPath);
    if (!objectCovers(v->end, v->working) || !objectCovers(v->start, v->working))
        sectionError("ObjectMorph: end object %s has fewer objects or vertices than start object %s", endPath,
                     startPath);
    v->layers = loadObjectLayers(currentSection->strings[2]);
    renderPrepareScene(v->working, startPath, v->layers, 1);
}

// The working model is the scene cache's copy of the start model: every other section that loads
// that file draws it as the morph last left it, after the morph has ended too.
void objectMorphStep() {
    ObjectMorphData* v = (ObjectMorphData*)currentSection->vars;
    const float t = sectionProgress();
    for (int o = 0; o < v->working->objectCount; o++) {
        SceneObject* object = &v->working->objects[o];
        const SceneVertex* from = v->start->objects[o].vertices;
        const SceneVertex* to = v->end->objects[o].vertices;
        for (int k = 0; k < object->vertexCount; k++)
            for (int i = 0; i < 3; i++)
                object->vertices[k].position[i] = sectionLerp(from[k].position[i], to[k].position[i], t);
    }
    renderSceneMoved(v->working);
}

void objectMorphExec() {
    ObjectMorphData* v = (ObjectMorphData*)currentSection->vars;
    objectMorphStep();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    objectPlace();
    renderLayers(v->working, v->layers, v->clearDepth);
    glPopMatrix();
}

void objectMatrixLoad() {
    sectionCheckParams(3);
    sectionCheckStrings(3);
    sectionCheckSplines(2);
    // the count is read as a float each frame; only its range is checked here
    if (!(currentSection->params[1] >= 0.0f && currentSection->params[1] <= OBJECT_MAX_COPIES))
        sectionError("copy count %g out of range (0 to %d)", currentSection->params[1], OBJECT_MAX_COPIES);
    ObjectMatrixData* v = (ObjectMatrixData*)sectionAllocateVars(sizeof(ObjectMatrixData));
    v->editable = 1;
    char path[OBJECT_PATH_SIZE];
    if (!objectModelPath(path)) sectionError("model path too long (limited to %d characters)", FILE_MAX_PATH);
    sectionCheckFound(path, "model");
    sectionCheckFound(currentSection->strings[2], "object layer script");
    v->scene = sceneLoad(path);
    if (!v->scene) sectionError("error loading %s", path);
    v->layers = loadObjectLayers(currentSection->strings[2]);
    renderPrepareScene(v->scene, path, v->layers, 0);
}

// Copy k of each layer lies under the placement and k steps.
void objectMatrixExec() {
    const ObjectMatrixData* v = (const ObjectMatrixData*)currentSection->vars;
    const float runTime = currentSection->runTime;
    const float copies = currentSection->params[1];
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    applySplineTransform(runTime, 0);
    applySplineTransform(runTime, 1);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ZERO);
    glDepthFunc(GL_LEQUAL);
    for (const ObjectLayer* layer = v->layers; layer; layer = layer->next) {
        if (v->clearDepth == 1.0f) glClear(GL_DEPTH_BUFFER_BIT);
        if (layer->blendEnabled) glBlendFunc(layer->blendSrc, layer->blendDst);
        else glBlendFunc(GL_ONE, GL_ZERO);
        glColor4fv(layer->color);
        glPushMatrix();
        for (int k = 0; (float)k < copies && k < 0x7FFFFFFF; k++) {
            drawAxes();
            glColor4fv(layer->color);  // the gizmo leaves its own colour
            renderLayer(v->scene, layer);
            applyStepTransform(runTime, 1);
        }
        glPopMatrix();
    }
    glDisable(GL_BLEND);
    glPopMatrix();
}
