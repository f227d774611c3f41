// The normalisation cube map: each texel holds the unit direction to itself, packed into RGB, so
// that a light vector used as a cube-map coordinate comes out normalised for the dot3 combine.
#include <GL/gl.h>
#include <GL/glext.h>

#include "scene/render.h"
#include "scene/vector.h"

#define CUBE_SIZE 32

int normalizationCubeMap = -1;

// Texel centres across a face: k + 0.5 - 16, for k from 0 to 31.
static float cubeCentre(int k) {
    return (float)k + 0.5f - (float)(CUBE_SIZE / 2);
}

// The direction of texel (row i, column j) of face `face`, in the GL's face order.
static Vector3 cubeDirection(int face, int i, int j) {
    const float half = (float)(CUBE_SIZE / 2);
    const float ci = cubeCentre(i), cj = cubeCentre(j);
    switch (face) {
    case 0: return {half, -ci, -cj};   // +x
    case 1: return {-half, -ci, cj};   // -x
    case 2: return {cj, half, ci};     // +y
    case 3: return {cj, -half, -ci};   // -y
    case 4: return {cj, -ci, half};    // +z
    default: return {-cj, -ci, -half}; // -z
    }
}

void normalizationCubeTexel(int face, int row, int column, unsigned char* rgb) {
    Vector3 n = cubeDirection(face, row, column);
    const Vector3 half = {0.5f, 0.5f, 0.5f};
    vecNormalize(&n);
    vecScale(&n, 0.5f, &n);
    vecAdd(&n, &half, &n);
    rgb[0] = (unsigned char)(n.x * 255.0f);
    rgb[1] = (unsigned char)(n.y * 255.0f);
    rgb[2] = (unsigned char)(n.z * 255.0f);
}

void createNormalizationCubeMap() {
    static unsigned char texels[CUBE_SIZE * CUBE_SIZE * 3];  // one face at a time
    GLuint name = 0;
    glGenTextures(1, &name);
    normalizationCubeMap = (int)name;
    glBindTexture(GL_TEXTURE_CUBE_MAP_ARB, name);
    for (int face = 0; face < 6; face++) {
        for (int i = 0; i < CUBE_SIZE; i++)
            for (int j = 0; j < CUBE_SIZE; j++) normalizationCubeTexel(face, i, j, &texels[(i * CUBE_SIZE + j) * 3]);
        glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB + face, 0, GL_RGB8, CUBE_SIZE, CUBE_SIZE, 0, GL_RGB,
                     GL_UNSIGNED_BYTE, texels);
    }
    glTexParameteri(GL_TEXTURE_CUBE_MAP_ARB, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_CUBE_MAP_ARB, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_CUBE_MAP_ARB, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP_ARB, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP_ARB, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
}
