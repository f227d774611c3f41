// Scene post-processing, the same for both formats: face and vertex normals, tangent frames for
// bump mapping, and the separation of transparent faces.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "scene/scene.h"
#include "scene/scene_reader.h"

// Two doubles or four floats in one register: the divisions of a vector's components then go at
// once, each lane rounded exactly as a division on its own would be.
typedef double SceneDouble2 __attribute__((vector_size(16)));
typedef float SceneFloat4 __attribute__((vector_size(16)));

// The unit normal of the face's first three corners, or zero when they are collinear (or a
// position is not finite): such a face has no direction to give its vertices. A unit normal is
// never zero (one component is at least 1/sqrt(3)), so zero marks the faces without one.
static void sceneFaceNormal(const SceneVertex* vertices, const SceneFace* face, float* normal) {
    const float* p0 = vertices[face->corners[0].vertexIndex].position;
    const float* p1 = vertices[face->corners[1].vertexIndex].position;
    const float* p2 = vertices[face->corners[2].vertexIndex].position;
    double a[3], b[3];
    for (int i = 0; i < 3; i++) {
        a[i] = (double)p1[i] - p0[i];
        b[i] = (double)p2[i] - p0[i];
    }
    double n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    double length = sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (!(length > 0.0) || !isfinite(length)) {
        normal[0] = normal[1] = normal[2] = 0.0f;
        return;
    }
    SceneDouble2 xy = (SceneDouble2){n[0], n[1]} / (SceneDouble2){length, length};
    normal[0] = (float)xy[0];
    normal[1] = (float)xy[1];
    normal[2] = (float)(n[2] / length);
}

static bool sceneHasNormal(const SceneFace* face) {
    return face->normal[0] != 0.0f || face->normal[1] != 0.0f || face->normal[2] != 0.0f;
}

// Scales the tangent and the bitangent of a vertex to unit length; a zero one stays zero, one of
// infinite length becomes zero.
static void sceneUnitFrame(SceneVertex* v) {
    float* vectors[2] = {v->tangent, v->bitangent};
    for (float* t : vectors) {
        double length = sqrt((double)t[0] * t[0] + (double)t[1] * t[1] + (double)t[2] * t[2]);
        if (length == 0.0) continue;
        if (!isfinite(length)) {
            t[0] = t[1] = t[2] = 0.0f;
            continue;
        }
        SceneDouble2 xy = (SceneDouble2){t[0], t[1]} / (SceneDouble2){length, length};
        double z = t[2] / length;
        t[0] = (float)xy[0];
        t[1] = (float)xy[1];
        t[2] = (float)z;
    }
}

bool triangleTangents(const float* p0, const float* p1, const float* p2, const float* uv0, const float* uv1,
                      const float* uv2, float* tangent, float* bitangent) {
    float du1 = uv1[0] - uv0[0], dv1 = uv1[1] - uv0[1];
    float du2 = uv2[0] - uv0[0], dv2 = uv2[1] - uv0[1];
    float det = dv2 * du1 - du2 * dv1;
    if (!(fabsf(det) > 0.00001f)) return false;
    float d1[3], d2[3];
    for (int i = 0; i < 3; i++) {
        d1[i] = p1[i] - p0[i];
        d2[i] = p2[i] - p0[i];
    }
    // tangent x, y, z and bitangent x in one division, bitangent y and z in another
    SceneFloat4 numerator = {dv2 * d1[0] - dv1 * d2[0], dv2 * d1[1] - dv1 * d2[1], dv2 * d1[2] - dv1 * d2[2],
                             du1 * d2[0] - du2 * d1[0]};
    SceneFloat4 rest = {du1 * d2[1] - du2 * d1[1], du1 * d2[2] - du2 * d1[2], 0.0f, 0.0f};
    SceneFloat4 dets = {det, det, det, det};
    SceneFloat4 q = numerator / dets, r = rest / dets;
    float t[3] = {q[0], q[1], q[2]}, b[3] = {q[3], r[0], r[1]};
    for (int i = 0; i < 3; i++)
        if (!isfinite(t[i]) || !isfinite(b[i])) return false;
    memcpy(tangent, t, sizeof t);
    memcpy(bitangent, b, sizeof b);
    return true;
}

static void sceneObjectNormals(SceneObject* object) {
    SceneVertex* vertices = object->vertices;
    // the face normals first, each face on its own, then their sums at the vertices in face order
    for (int f = 0; f < object->faceCount; f++) {
        SceneFace* face = &object->faces[f];
        if (face->cornerCount >= 3) sceneFaceNormal(vertices, face, face->normal);
    }
    for (int f = 0; f < object->faceCount; f++) {
        const SceneFace* face = &object->faces[f];
        if (face->cornerCount < 3 || !sceneHasNormal(face)) continue;
        for (int k = 0; k < face->cornerCount; k++) {
            SceneVertex* v = &vertices[face->corners[k].vertexIndex];
            for (int i = 0; i < 3; i++) v->normal[i] += face->normal[i];
            v->normalWeight += 1.0f;
        }
    }
    for (int i = 0; i < object->vertexCount; i++) {
        SceneVertex* v = &vertices[i];
        if (v->normalWeight == 0.0f) continue;
        memset(v->tangent, 0, sizeof v->tangent);
        memset(v->bitangent, 0, sizeof v->bitangent);
        v->normalWeight = 1.0f / v->normalWeight;
        for (int k = 0; k < 3; k++) v->normal[k] *= v->normalWeight;
    }
    if (object->uvSetCount == 0) return;
    for (int f = 0; f < object->faceCount; f++) {
        const SceneFace* face = &object->faces[f];
        if (face->cornerCount != 3) continue;
        const FaceCorner* c = face->corners;
        const float uv[3][2] = {{c[0].u, c[0].v}, {c[1].u, c[1].v}, {c[2].u, c[2].v}};
        float tangent[3], bitangent[3];
        // the last face in face order that has a mapping decides a vertex's frame
        if (!triangleTangents(vertices[c[0].vertexIndex].position, vertices[c[1].vertexIndex].position,
                              vertices[c[2].vertexIndex].position, uv[0], uv[1], uv[2], tangent, bitangent))
            continue;
        for (int k = 0; k < 3; k++) {
            SceneVertex* v = &vertices[c[k].vertexIndex];
            memcpy(v->tangent, tangent, sizeof tangent);
            memcpy(v->bitangent, bitangent, sizeof bitangent);
        }
    }
    for (int i = 0; i < object->vertexCount; i++) sceneUnitFrame(&vertices[i]);
}

void computeNormals(Scene3ds* scene) {
    for (int o = 0; o < scene->objectCount; o++) sceneObjectNormals(&scene->objects[o]);
}

static bool sceneFaceTransparent(const SceneFace* face) {
    return face->material && face->material->transparency != 0.0f;
}

void splitTransparentFaces(Scene3ds* scene) {
    scene->transparentObjectCount = 0;
    for (int o = 0; o < scene->objectCount; o++) {
        SceneObject* object = &scene->objects[o];
        int transparent = 0;
        for (int f = 0; f < object->faceCount; f++) transparent += sceneFaceTransparent(&object->faces[f]);
        if (transparent == 0) continue;
        // the opaque faces close up in place, in their order; the transparent ones move out
        SceneFace* moved = (SceneFace*)sceneArrayAlloc(scene, (size_t)transparent, sizeof(SceneFace));
        int k = 0, m = 0;
        for (int f = 0; f < object->faceCount; f++) {
            if (sceneFaceTransparent(&object->faces[f])) moved[m++] = object->faces[f];
            else object->faces[k++] = object->faces[f];
        }
        sceneArrayFree(scene, object->transparentFaces);
        object->faceCount = k;
        object->transparentFaces = moved;
        object->transparentFaceCount = transparent;
        scene->transparentObjectCount++;
    }
}
