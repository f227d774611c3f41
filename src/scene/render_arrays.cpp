// The vertex-array path: the prepared streams drawn as triangles, run by run, from a buffer object
// where the GL has them; moving positions and bump light vectors from client memory.
#include <GL/gl.h>
#include <stddef.h>

#include "platform/glext.h"
#include "scene/render_arrays.h"
#include "scene/render_shared.h"

// Stream sources: the buffer object's static copy, or client memory for what changes per frame
// (and for everything when the GL has no buffer objects).
static const void* arraySource(const RenderScene* prepared, const void* memory, GLintptrARB at) {
    return prepared->buffer ? (const void*)at : memory;
}

// Copies one three-float field of every corner's vertex (at `field` in SceneVertex) to `out`,
// three floats per corner, over the first `runs` runs.
static void arrayGather(const RenderScene* prepared, int runs, size_t field, float* out) {
    const Scene3ds* scene = prepared->scene;
    for (int r = 0; r < runs; r++) {
        const RenderRun* run = &prepared->runs[r];
        const SceneVertex* vertices = scene->objects[run->object].vertices;
        for (int c = run->first; c < run->first + run->count; c++) {
            const float* p = (const float*)((const char*)&vertices[prepared->cornerVertex[c]] + field);
            float* to = &out[(size_t)c * 3];
            to[0] = p[0];
            to[1] = p[1];
            to[2] = p[2];
        }
    }
}

// Positions of a moving scene follow its vertices; the normal lines follow the positions.
static void arrayRefresh(RenderScene* prepared) {
    if (!prepared->moved) return;
    prepared->moved = 0;
    arrayGather(prepared, prepared->runCount, offsetof(SceneVertex, position), prepared->positions);
    renderFillNormalLines(prepared);
}

static void arrayBegin(RenderScene* prepared, int withEdges) {
    arrayRefresh(prepared);
    if (glCaps.vertexBufferObject) glExt.glBindBufferARB(GL_ARRAY_BUFFER_ARB, prepared->buffer);
    glEnableClientState(GL_VERTEX_ARRAY);
    if (prepared->moving && prepared->buffer) {
        // a moving scene's positions are client memory beside the buffer's other streams
        glExt.glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
        glVertexPointer(3, GL_FLOAT, 0, prepared->positions);
        glExt.glBindBufferARB(GL_ARRAY_BUFFER_ARB, prepared->buffer);
    } else {
        glVertexPointer(3, GL_FLOAT, 0, arraySource(prepared, prepared->positions, prepared->positionsAt));
    }
    if (withEdges) {
        glEnableClientState(GL_EDGE_FLAG_ARRAY);
        glEdgeFlagPointer(0, arraySource(prepared, prepared->edgeFlags, prepared->edgeFlagsAt));
    }
}

static void arrayNormals(const RenderScene* prepared, int smooth) {
    glEnableClientState(GL_NORMAL_ARRAY);
    if (smooth) glNormalPointer(GL_FLOAT, 0, arraySource(prepared, prepared->vertexNormals, prepared->vertexNormalsAt));
    else glNormalPointer(GL_FLOAT, 0, arraySource(prepared, prepared->faceNormals, prepared->faceNormalsAt));
}

static void arrayEnd() {
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_EDGE_FLAG_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    if (glCaps.vertexBufferObject) glExt.glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
}

static void arrayDraw(int first, int count) {
    if (count > 0) glDrawArrays(GL_TRIANGLES, first, count);
}

void arrayDrawPoints(const Scene3ds* scene) {
    // straight from the vertices, so that moving positions need no copy
    glEnableClientState(GL_VERTEX_ARRAY);
    for (int o = 0; o < scene->objectCount; o++) {
        const SceneObject* object = &scene->objects[o];
        if (object->vertexCount == 0) continue;
        glVertexPointer(3, GL_FLOAT, sizeof(SceneVertex), object->vertices[0].position);
        glDrawArrays(GL_POINTS, 0, object->vertexCount);
    }
    glDisableClientState(GL_VERTEX_ARRAY);
}

// Edge flags keep the diagonals of split polygons out of the line modes; filling ignores them.
void arrayDrawPositions(RenderScene* prepared) {
    arrayBegin(prepared, 1);
    arrayDraw(0, prepared->opaqueCorners);
    arrayEnd();
}

void arrayDrawVertexNormals(RenderScene* prepared) {
    arrayBegin(prepared, 0);
    arrayNormals(prepared, 1);
    arrayDraw(0, prepared->opaqueCorners);
    arrayEnd();
}

void arrayDrawLit(RenderScene* prepared, int smooth) {
    arrayBegin(prepared, 0);
    arrayNormals(prepared, smooth);
    const Material* current = nullptr;
    for (int r = 0; r < prepared->opaqueRuns; r++) {
        const RenderRun* run = &prepared->runs[r];
        if (run->material && run->material != current) {
            renderApplyMaterial(run->material);
            current = run->material;
        }
        arrayDraw(run->first, run->count);
    }
    if (prepared->scene->transparentObjectCount != 0) {
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        for (int r = prepared->opaqueRuns; r < prepared->runCount; r++) {
            const RenderRun* run = &prepared->runs[r];
            if (run->material != current) {
                glColor4f(0.0f, 0.0f, 0.0f, run->material->transparency);
                renderApplyMaterial(run->material);
                current = run->material;
            }
            arrayDraw(run->first, run->count);
        }
    }
    arrayEnd();
}

void arrayDrawNormals(RenderScene* prepared) {
    arrayRefresh(prepared);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, prepared->normalLines);
    if (prepared->normalLineCount > 0) glDrawArrays(GL_LINES, 0, prepared->normalLineCount * 2);
    glDisableClientState(GL_VERTEX_ARRAY);
}

void arrayDrawTextured(RenderScene* prepared) {
    arrayBegin(prepared, 0);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, 0, arraySource(prepared, prepared->texCoords, prepared->texCoordsAt));
    const Scene3ds* scene = prepared->scene;
    int bound = RENDER_TEXTURE_MISSING;
    for (int r = 0; r < prepared->opaqueRuns; r++) {
        const RenderRun* run = &prepared->runs[r];
        if (scene->objects[run->object].uvSetCount == 0) continue;
        int choice = renderTextureForFace(run->material, run->texture, bound);
        if (choice == RENDER_TEXTURE_NONE) continue;
        bound = renderBindTextureChoice(choice, bound);
        arrayDraw(run->first, run->count);
    }
    arrayEnd();
}

void arrayDrawBump(RenderScene* prepared) {
    // the light vectors were just written to the vertices; each corner takes its vertex's
    arrayGather(prepared, prepared->opaqueRuns, offsetof(SceneVertex, lightVector), prepared->lightVectors);
    const Scene3ds* scene = prepared->scene;
    arrayBegin(prepared, 0);
    glExt.glClientActiveTextureARB(GL_TEXTURE0_ARB);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, 0, arraySource(prepared, prepared->texCoords, prepared->texCoordsAt));
    glExt.glClientActiveTextureARB(GL_TEXTURE1_ARB);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    if (prepared->buffer) glExt.glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    glTexCoordPointer(3, GL_FLOAT, 0, prepared->lightVectors);
    for (int r = 0; r < prepared->opaqueRuns; r++) {
        const RenderRun* run = &prepared->runs[r];
        if (scene->objects[run->object].uvSetCount != 0) arrayDraw(run->first, run->count);
    }
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glExt.glClientActiveTextureARB(GL_TEXTURE0_ARB);
    arrayEnd();
}
