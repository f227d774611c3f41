// What the passes of both drawing paths and the scene preparation share: materials, normal lines,
// bump light vectors and the textured pass's texture choice.
#include "scene/render_shared.h"

#include <GL/gl.h>

#include "resources/texture.h"
#include "scene/vector.h"

#define RENDER_NORMAL_LENGTH 10.0f  // units of the normals pass's lines
#define RENDER_BUMP_LIGHT_DISTANCE 500.0f

void renderApplyMaterial(const Material* material) {
    const GLfloat ambient[4] = {material->ambient[0], material->ambient[1], material->ambient[2], 1.0f};
    const GLfloat diffuse[4] = {material->diffuse[0], material->diffuse[1], material->diffuse[2],
                                1.0f - material->transparency};
    const GLfloat specular[4] = {material->specular[0], material->specular[1], material->specular[2], 1.0f};
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, ambient);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, material->shininess);
}

void renderFaceNormalLine(const SceneObject* object, const SceneFace* face, float* line) {
    float sum[3] = {0.0f, 0.0f, 0.0f};
    for (int c = 0; c < face->cornerCount; c++) {
        const float* p = object->vertices[face->corners[c].vertexIndex].position;
        sum[0] += p[0];
        sum[1] += p[1];
        sum[2] += p[2];
    }
    for (int i = 0; i < 3; i++) {
        line[i] = sum[i] / (float)face->cornerCount;
        line[3 + i] = line[i] + RENDER_NORMAL_LENGTH * face->normal[i];
    }
}

void renderBumpLightVectors(Scene3ds* scene) {
    GLfloat m[16];
    glMatrixMode(GL_MODELVIEW);
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    // the object-space direction that the modelview turns into the eye's +z: towards the viewer
    const float light[3] = {RENDER_BUMP_LIGHT_DISTANCE * m[2], RENDER_BUMP_LIGHT_DISTANCE * m[6],
                            RENDER_BUMP_LIGHT_DISTANCE * m[10]};
    for (int o = 0; o < scene->objectCount; o++) {
        SceneObject* object = &scene->objects[o];
        for (int k = 0; k < object->vertexCount; k++) {
            SceneVertex* v = &object->vertices[k];
            Vector3 d = {light[0] - v->position[0], light[1] - v->position[1], light[2] - v->position[2]};
            if (vecLength(&d) != 0.0f) vecNormalize(&d);
            v->lightVector[0] = d.x * v->tangent[0] + d.y * v->tangent[1] + d.z * v->tangent[2];
            v->lightVector[1] = d.x * v->bitangent[0] + d.y * v->bitangent[1] + d.z * v->bitangent[2];
            v->lightVector[2] = d.x * v->normal[0] + d.y * v->normal[1] + d.z * v->normal[2];
        }
    }
}

int renderTextureForFace(const Material* material, int texture, int bound) {
    // a face without a material keeps what the pass chose last, never a stray texture
    if (!material) return bound;
    return texture;
}

int renderBindTextureChoice(int choice, int bound) {
    if (choice == bound) return bound;
    if (choice == RENDER_TEXTURE_MISSING) {
        glDisable(GL_TEXTURE_2D);
    } else {
        if (bound == RENDER_TEXTURE_MISSING) glEnable(GL_TEXTURE_2D);
        textureBind(choice);
    }
    return choice;
}
