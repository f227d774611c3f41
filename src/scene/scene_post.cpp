// Scene post-processing, the same for both formats: face and vertex normals, tangent frames for
// bump mapping, and the separation of transparent faces.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "scene/scene.h"
#include "scene/scene_reader.h"

// The unit normal of the face's first three corners, or zero when they are collinear (or a
// position is not finite): such a face has no direction to give its vertices.
static bool sceneFaceNormal(const SceneObject* object, const SceneFace* face, float* normal) {
    // Callers pass only faces of three corners or more with in-range vertex indexes; the normal
    // comes from the first three corners alone, so a non-planar polygon's other corners do not
    // count.
    const float* p0 = object->vertices[face->corners[0].vertexIndex].position;
    const float* p1 = object->vertices[face->corners[1].vertexIndex].position;
    const float* p2 = object->vertices[face->corners[2].vertexIndex].position;
    // The cross product of the two edges from p0 is taken in double. For p0 (0,0,0), p1 (1,0,0)
    // and p2 (0,1,0): a = (1,0,0), b = (0,1,0), n = (0,0,1), length 1, so the corners in that
    // order give the normal +z.
    double a[3], b[3];
    for (int i = 0; i < 3; i++) {
        a[i] = (double)p1[i] - p0[i];
        b[i] = (double)p2[i] - p0[i];
    }
    double n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    double length = sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // The normal is cleared before the test so that a refused face keeps a zero normal; !(length >
    // 0.0) also catches a NaN length.
    normal[0] = normal[1] = normal[2] = 0.0f;
    if (!(length > 0.0) || !isfinite(length)) return false;
    for (int i = 0; i < 3; i++) normal[i] = (float)(n[i] / length);
    return true;
}

// Scales a vector to unit length; a zero or non-finite one becomes zero.
static void sceneUnit(float* v) {
    // A zero vector is left alone; a NaN or infinite length turns every component to zero.
    double length = sqrt((double)v[0] * v[0] + (double)v[1] * v[1] + (double)v[2] * v[2]);
    if (length == 0.0) return;
    for (int i = 0; i < 3; i++) v[i] = isfinite(length) ? (float)(v[i] / length) : 0.0f;
}

bool triangleTangents(const float* p0, const float* p1, const float* p2, const float* uv0, const float* uv1,
                      const float* uv2, float* tangent, float* bitangent) {
    // With uv0 (0,0), uv1 (1,0) and uv2 (0,1): du1 = 1, dv1 = 0, du2 = 0, dv2 = 1 and det = 1, so
    // the tangent is p1 - p0 and the bitangent p2 - p0.
    float du1 = uv1[0] - uv0[0], dv1 = uv1[1] - uv0[1];
    float du2 = uv2[0] - uv0[0], dv2 = uv2[1] - uv0[1];
    float det = dv2 * du1 - du2 * dv1;
    // Written as !(… > …) so that a NaN determinant is refused as well.
    if (!(fabsf(det) > 0.00001f)) return false;
    float t[3], b[3];
    for (int i = 0; i < 3; i++) {
        float d1 = p1[i] - p0[i], d2 = p2[i] - p0[i];
        t[i] = (dv2 * d1 - dv1 * d2) / det;
        b[i] = (du1 * d2 - du2 * d1) / det;
    }
    // The outputs are written only after every component proved finite, so a failed triangle
    // leaves the caller's arrays untouched.
    for (int i = 0; i < 3; i++)
        if (!isfinite(t[i]) || !isfinite(b[i])) return false;
    memcpy(tangent, t, sizeof t);
    memcpy(bitangent, b, sizeof b);
    return true;
}

static void sceneObjectNormals(SceneObject* object) {
    // The sums start from what each vertex already holds, so this runs once per scene on zeroed
    // normals and weights. Faces under three corners or with a zero normal add nothing.
    for (int f = 0; f < object->faceCount; f++) {
        SceneFace* face = &object->faces[f];
        if (face->cornerCount < 3) continue;
        if (!sceneFaceNormal(object, face, face->normal)) continue;
        for (int k = 0; k < face->cornerCount; k++) {
            SceneVertex* v = &object->vertices[face->corners[k].vertexIndex];
            for (int i = 0; i < 3; i++) v->normal[i] += face->normal[i];
            v->normalWeight += 1.0f;
        }
    }
    // Vertices used by no counted face keep a zero weight and are skipped. For two faces with
    // normals (0,0,1) and (1,0,0): the sum is (1,0,1), the weight becomes 0.5 and the normal
    // (0.5,0,0.5), length about 0.71.
    for (int i = 0; i < object->vertexCount; i++) {
        SceneVertex* v = &object->vertices[i];
        if (v->normalWeight == 0.0f) continue;
        memset(v->tangent, 0, sizeof v->tangent);
        memset(v->bitangent, 0, sizeof v->bitangent);
        v->normalWeight = 1.0f / v->normalWeight;
        for (int k = 0; k < 3; k++) v->normal[k] *= v->normalWeight;
    }
    // Objects without any UV set keep the tangent frame their vertices were given.
    if (object->uvSetCount == 0) return;
    for (int f = 0; f < object->faceCount; f++) {
        const SceneFace* face = &object->faces[f];
        // Only triangles give tangents; polygons of other sizes leave their vertices' frames as
        // they are.
        if (face->cornerCount != 3) continue;
        const FaceCorner* c = face->corners;
        const float uv[3][2] = {{c[0].u, c[0].v}, {c[1].u, c[1].v}, {c[2].u, c[2].v}};
        float tangent[3], bitangent[3];
        // the last face in face order that has a mapping decides a vertex's frame
        if (!triangleTangents(object->vertices[c[0].vertexIndex].position, object->vertices[c[1].vertexIndex].position,
                              object->vertices[c[2].vertexIndex].position, uv[0], uv[1], uv[2], tangent, bitangent))
            continue;
        for (int k = 0; k < 3; k++) {
            SceneVertex* v = &object->vertices[c[k].vertexIndex];
            memcpy(v->tangent, tangent, sizeof tangent);
            memcpy(v->bitangent, bitangent, sizeof bitangent);
        }
    }
    // The frames are scaled to unit length only here; vertices that no face mapped keep a zero
    // frame.
    for (int i = 0; i < object->vertexCount; i++) {
        sceneUnit(object->vertices[i].tangent);
        sceneUnit(object->vertices[i].bitangent);
    }
}

void computeNormals(Scene3ds* scene) {
    for (int o = 0; o < scene->objectCount; o++) sceneObjectNormals(&scene->objects[o]);
}

// A null material counts as opaque; any non-zero transparency, negative ones included, counts as
// transparent.
static bool sceneFaceTransparent(const SceneFace* face) {
    return face->material && face->material->transparency != 0.0f;
}

// The counter is rebuilt from zero on every call and counts objects with at least one transparent
// face.
void splitTransparentFaces(Scene3ds* scene) {
    scene->transparentObjectCount = 0;
    for (int o = 0; o < scene->objectCount; o++) {
        SceneObject* object = &scene->objects[o];
        int transparent = 0;
        // The faces are counted first so that both arrays are sized exactly before anything moves.
        for (int f = 0; f < object->faceCount; f++) transparent += sceneFaceTransparent(&object->faces[f]);
        if (transparent == 0) continue;
        int opaque = object->faceCount - transparent;
        SceneFace* kept = (SceneFace*)sceneAlloc((size_t)opaque, sizeof(SceneFace));
        SceneFace* moved = (SceneFace*)sceneAlloc((size_t)transparent, sizeof(SceneFace));
        int k = 0, m = 0;
        // One pass keeps file order within each group. For faces T,O,T,O,O the opaque array holds
        // the old faces 1, 3 and 4, and the transparent array faces 0 and 2.
        for (int f = 0; f < object->faceCount; f++) {
            if (sceneFaceTransparent(&object->faces[f])) moved[m++] = object->faces[f];
            else kept[k++] = object->faces[f];
        }
        free(object->faces);
        free(object->transparentFaces);
        // Face records move by value, so their corners still point into the object's cornerStore.
        // When every face is transparent, faceCount becomes 0.
        object->faces = kept;
        object->faceCount = opaque;
        object->transparentFaces = moved;
        object->transparentFaceCount = transparent;
        scene->transparentObjectCount++;
    }
}
