// The per-polygon path: one glBegin/glEnd per polygon, the reference the vertex arrays must match.
#include <GL/gl.h>

#include "platform/glext.h"
#include "scene/render_reference.h"
#include "scene/render_shared.h"

// What each corner sends before its vertex.
enum RefCorner { REF_POSITION, REF_VERTEX_NORMAL, REF_TEX_COORD, REF_BUMP };

// Each corner sends its attributes before glVertex3fv, because the GL takes the current normal and
// texture coordinates when the vertex is given. Faces of fewer than three corners still issue an
// empty or degenerate glBegin/glEnd. The texture-coordinate calls read u and the float after it,
// so v must follow u in FaceCorner. For the bump case, unit 0 gets the corner's u,v and unit 1
// gets the vertex's lightVector.
static void refPolygon(const SceneObject* object, const SceneFace* face, RefCorner kind) {
    glBegin(GL_POLYGON);
    for (int c = 0; c < face->cornerCount; c++) {
        const FaceCorner* corner = &face->corners[c];
        const SceneVertex* vertex = &object->vertices[corner->vertexIndex];
        switch (kind) {
        case REF_POSITION: break;
        case REF_VERTEX_NORMAL: glNormal3fv(vertex->normal); break;
        case REF_TEX_COORD: glTexCoord2fv(&corner->u); break;
        case REF_BUMP:
            glExt.glMultiTexCoord2fvARB(GL_TEXTURE0_ARB, &corner->u);
            glExt.glMultiTexCoord3fvARB(GL_TEXTURE1_ARB, vertex->lightVector);
            break;
        }
        glVertex3fv(vertex->position);
    }
    glEnd();
}

// Only the opaque face array is walked; transparent faces are not drawn by these passes. With
// needUvs, objects without a UV set are skipped whole.
static void refFaces(const Scene3ds* scene, RefCorner kind, int needUvs) {
    for (int o = 0; o < scene->objectCount; o++) {
        const SceneObject* object = &scene->objects[o];
        if (needUvs && object->uvSetCount == 0) continue;
        for (int f = 0; f < object->faceCount; f++) refPolygon(object, &object->faces[f], kind);
    }
}

// Every vertex of every object goes out in one GL_POINTS batch, including vertices that no face
// uses.
void refDrawPoints(const Scene3ds* scene) {
    glBegin(GL_POINTS);
    for (int o = 0; o < scene->objectCount; o++) {
        const SceneObject* object = &scene->objects[o];
        for (int k = 0; k < object->vertexCount; k++) glVertex3fv(object->vertices[k].position);
    }
    glEnd();
}

void refDrawPositions(const Scene3ds* scene) {
    refFaces(scene, REF_POSITION, 0);
}

void refDrawVertexNormals(const Scene3ds* scene) {
    refFaces(scene, REF_VERTEX_NORMAL, 0);
}

void refDrawBump(const Scene3ds* scene) {
    refFaces(scene, REF_BUMP, 1);
}

// Flat faces give their normal once, before the corners.
static void refLitPolygon(const SceneObject* object, const SceneFace* face, int smooth) {
    if (smooth) {
        refPolygon(object, face, REF_VERTEX_NORMAL);
        return;
    }
    // The face normal is set once before glBegin and stays current for all the corners.
    glNormal3fv(face->normal);
    refPolygon(object, face, REF_POSITION);
}

// The material is applied only when it differs from the last one applied, and faces without a
// material keep the previous one. `current` carries over from the opaque loop into the transparent
// loop, so a transparent face with the last opaque material is not applied again.
void refDrawLit(const Scene3ds* scene, int smooth) {
    const Material* current = nullptr;
    for (int o = 0; o < scene->objectCount; o++) {
        const SceneObject* object = &scene->objects[o];
        for (int f = 0; f < object->faceCount; f++) {
            const SceneFace* face = &object->faces[f];
            if (face->material && face->material != current) {
                renderApplyMaterial(face->material);
                current = face->material;
            }
            refLitPolygon(object, face, smooth);
        }
    }
    // Without transparent objects the pass ends after the opaque faces and leaves the blend
    // function as it is.
    if (scene->transparentObjectCount == 0) return;
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    for (int o = 0; o < scene->objectCount; o++) {
        const SceneObject* object = &scene->objects[o];
        for (int f = 0; f < object->transparentFaceCount; f++) {
            const SceneFace* face = &object->transparentFaces[f];
            if (face->material != current) {
                glColor4f(0.0f, 0.0f, 0.0f, face->material->transparency);
                renderApplyMaterial(face->material);
                current = face->material;
            }
            refLitPolygon(object, face, smooth);
        }
    }
}

// There is one line per opaque face of three corners or more, the same faces and order that
// renderFillNormalLines writes for the array path.
void refDrawNormals(const Scene3ds* scene) {
    glBegin(GL_LINES);
    for (int o = 0; o < scene->objectCount; o++) {
        const SceneObject* object = &scene->objects[o];
        for (int f = 0; f < object->faceCount; f++) {
            if (object->faces[f].cornerCount < 3) continue;
            float line[6];
            renderFaceNormalLine(object, &object->faces[f], line);
            glVertex3fv(line);
            glVertex3fv(line + 3);
        }
    }
    glEnd();
}

// `bound` starts at RENDER_TEXTURE_MISSING as renderTextureForFace expects. A face without a
// material counts as having a missing map. Faces whose choice is RENDER_TEXTURE_NONE are skipped,
// and objects without a UV set are skipped whole.
void refDrawTextured(const Scene3ds* scene, const RenderScene* prepared) {
    int bound = RENDER_TEXTURE_MISSING;
    for (int o = 0; o < scene->objectCount; o++) {
        const SceneObject* object = &scene->objects[o];
        if (object->uvSetCount == 0) continue;
        for (int f = 0; f < object->faceCount; f++) {
            const SceneFace* face = &object->faces[f];
            int texture = face->material ? renderMaterialTexture(prepared, face->material) : RENDER_TEXTURE_MISSING;
            int choice = renderTextureForFace(face->material, texture, bound);
            if (choice == RENDER_TEXTURE_NONE) continue;
            bound = renderBindTextureChoice(choice, bound);
            refPolygon(object, face, REF_TEX_COORD);
        }
    }
}
