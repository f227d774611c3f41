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
    // named values rather than arrays, so that they stay in registers
    double x0 = p0[0], y0 = p0[1], z0 = p0[2];
    double ax = p1[0] - x0, ay = p1[1] - y0, az = p1[2] - z0;
    double bx = p2[0] - x0, by = p2[1] - y0, bz = p2[2] - z0;
    double nx = ay * bz - az * by, ny = az * bx - ax * bz, nz = ax * by - ay * bx;
    double length = sqrt(nx * nx + ny * ny + nz * nz);
    if (!(length > 0.0) || !isfinite(length)) {
        normal[0] = normal[1] = normal[2] = 0.0f;
        return;
    }
    SceneDouble2 xy = (SceneDouble2){nx, ny} / (SceneDouble2){length, length};
    normal[0] = (float)xy[0];
    normal[1] = (float)xy[1];
    normal[2] = (float)(nz / length);
}

static bool sceneHasNormal(const SceneFace* face) {
    return face->normal[0] != 0.0f || face->normal[1] != 0.0f || face->normal[2] != 0.0f;
}

// Scales the tangent and the bitangent of a vertex to unit length, both at once; a zero one stays
// zero, one of infinite length becomes zero.
static void sceneUnitFrame(SceneVertex* v) {
    double tx = v->tangent[0], ty = v->tangent[1], tz = v->tangent[2];
    double bx = v->bitangent[0], by = v->bitangent[1], bz = v->bitangent[2];
    double tt = tx * tx + ty * ty + tz * tz, bb = bx * bx + by * by + bz * bz;
    if (tt == 0.0 && bb == 0.0) return;
    SceneDouble2 lengths = {sqrt(tt), sqrt(bb)};
    SceneDouble2 txy = (SceneDouble2){tx, ty} / (SceneDouble2){lengths[0], lengths[0]};
    SceneDouble2 bxy = (SceneDouble2){bx, by} / (SceneDouble2){lengths[1], lengths[1]};
    SceneDouble2 z = (SceneDouble2){tz, bz} / lengths;
    if (lengths[0] != 0.0) {
        bool finite = isfinite(lengths[0]);
        v->tangent[0] = finite ? (float)txy[0] : 0.0f;
        v->tangent[1] = finite ? (float)txy[1] : 0.0f;
        v->tangent[2] = finite ? (float)z[0] : 0.0f;
    }
    if (lengths[1] != 0.0) {
        bool finite = isfinite(lengths[1]);
        v->bitangent[0] = finite ? (float)bxy[0] : 0.0f;
        v->bitangent[1] = finite ? (float)bxy[1] : 0.0f;
        v->bitangent[2] = finite ? (float)z[1] : 0.0f;
    }
}

// The tangent and bitangent of a triangle from its positions and (u, v); see triangleTangents.
static inline bool sceneTriangleFrame(const float* p0, const float* p1, const float* p2, float u0, float v0, float u1,
                                      float v1, float u2, float v2, float* tangent, float* bitangent) {
    float du1 = u1 - u0, dv1 = v1 - v0;
    float du2 = u2 - u0, dv2 = v2 - v0;
    float det = dv2 * du1 - du2 * dv1;
    if (!(fabsf(det) > 0.00001f)) return false;
    float d1x = p1[0] - p0[0], d1y = p1[1] - p0[1], d1z = p1[2] - p0[2];
    float d2x = p2[0] - p0[0], d2y = p2[1] - p0[1], d2z = p2[2] - p0[2];
    // tangent x, y, z and bitangent x in one division, bitangent y and z in another
    SceneFloat4 numerator = {dv2 * d1x - dv1 * d2x, dv2 * d1y - dv1 * d2y, dv2 * d1z - dv1 * d2z, du1 * d2x - du2 * d1x};
    SceneFloat4 rest = {du1 * d2y - du2 * d1y, du1 * d2z - du2 * d1z, 0.0f, 0.0f};
    SceneFloat4 dets = {det, det, det, det};
    SceneFloat4 q = numerator / dets, r = rest / dets;
    if (!isfinite(q[0]) || !isfinite(q[1]) || !isfinite(q[2]) || !isfinite(q[3]) || !isfinite(r[0]) ||
        !isfinite(r[1]))
        return false;
    tangent[0] = q[0];
    tangent[1] = q[1];
    tangent[2] = q[2];
    bitangent[0] = q[3];
    bitangent[1] = r[0];
    bitangent[2] = r[1];
    return true;
}

bool triangleTangents(const float* p0, const float* p1, const float* p2, const float* uv0, const float* uv1,
                      const float* uv2, float* tangent, float* bitangent) {
    return sceneTriangleFrame(p0, p1, p2, uv0[0], uv0[1], uv1[0], uv1[1], uv2[0], uv2[1], tangent, bitangent);
}

// Every vertex takes the frame of the last face in face order that uses it and has one. The faces
// are taken from the last back, each vertex keeping the first frame it meets, so that a vertex is
// written once and a face whose vertices all have theirs is not computed at all. `framed` marks
// the vertices that got one.
static void sceneObjectFrames(SceneObject* object, uint8_t* framed) {
    SceneVertex* vertices = object->vertices;
    for (int f = object->faceCount - 1; f >= 0; f--) {
        const SceneFace* face = &object->faces[f];
        if (face->cornerCount != 3) continue;
        const FaceCorner* c = face->corners;
        int i0 = c[0].vertexIndex, i1 = c[1].vertexIndex, i2 = c[2].vertexIndex;
        if (framed[i0] && framed[i1] && framed[i2]) continue;
        float tangent[3], bitangent[3];
        if (!sceneTriangleFrame(vertices[i0].position, vertices[i1].position, vertices[i2].position, c[0].u, c[0].v,
                                c[1].u, c[1].v, c[2].u, c[2].v, tangent, bitangent))
            continue;
        int corners[3] = {i0, i1, i2};
        for (int i : corners) {
            if (framed[i]) continue;
            framed[i] = 1;
            memcpy(vertices[i].tangent, tangent, sizeof tangent);
            memcpy(vertices[i].bitangent, bitangent, sizeof bitangent);
        }
    }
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
    bool mapped = object->uvSetCount != 0;
    uint8_t* framed = nullptr;
    if (mapped) {
        framed = (uint8_t*)sceneAlloc((size_t)object->vertexCount, 1);
        sceneObjectFrames(object, framed);
    }
    // the mean of the face normals; a vertex that faces use and that got no frame has a zero one;
    // frames (only where there are texture coordinates) at unit length
    for (int i = 0; i < object->vertexCount; i++) {
        SceneVertex* v = &vertices[i];
        if (v->normalWeight != 0.0f) {
            v->normalWeight = 1.0f / v->normalWeight;
            for (int k = 0; k < 3; k++) v->normal[k] *= v->normalWeight;
            if (!framed || !framed[i]) {
                memset(v->tangent, 0, sizeof v->tangent);
                memset(v->bitangent, 0, sizeof v->bitangent);
            }
        }
        if (mapped) sceneUnitFrame(v);
    }
    free(framed);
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
