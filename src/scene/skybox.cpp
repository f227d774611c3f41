// Sky box: the cube's corners and faces, its picture, and drawing it around the eye.
#include "scene/skybox.h"

#include <GL/gl.h>

#include "resources/texture.h"
#include "scene/camera.h"

// Corners 0-3 lie on the y = -10 plane and 4-7 on y = 10; each face's corner list indexes this
// table.
static const float skyBoxCorners[8][3] = {
    {10, -10, 10},  {10, -10, -10}, {-10, -10, -10}, {-10, -10, 10},
    {10, 10, 10},   {10, 10, -10},  {-10, 10, -10},  {-10, 10, 10},
};

// y = -10, y = 10, x = -10, x = 10, z = 10, z = -10
static const int skyBoxFaceCorners[6][4] = {
    {2, 1, 0, 3}, {5, 6, 7, 4}, {6, 2, 3, 7}, {1, 5, 4, 0}, {0, 4, 7, 3}, {2, 6, 5, 1},
};

// These are the (s, t) pairs for a face's first to fourth corner, the same on every face.
static const float skyBoxTexCoords[4][2] = {{1, 1}, {0, 1}, {0, 0}, {1, 0}};

// The picture is loaded once, and that single texture slot is shared by all six faces.
void skyBoxCreate(SkyBox* box, const char* picturePath) {
    int texture = textureLoad(picturePath);
    textureSetFlags(texture, TEX_LINEAR | TEX_CLAMP);
    for (int i = 0; i < 8; i++)
        for (int k = 0; k < 3; k++) box->corners[i][k] = skyBoxCorners[i][k];
    for (int f = 0; f < 6; f++) {
        SkyBoxFace* face = &box->faces[f];
        for (int i = 0; i < 4; i++) {
            face->corners[i] = skyBoxFaceCorners[f][i];
            face->texCoords[i][0] = skyBoxTexCoords[i][0];
            face->texCoords[i][1] = skyBoxTexCoords[i][1];
        }
        face->texture = texture;
    }
}

// Every face holds the same slot, so uploading face 0's texture covers the whole box.
void skyBoxUpload(const SkyBox* box) { textureUpload(box->faces[0].texture); }

void skyBoxDraw(const SkyBox* box, const Camera* camera) {
    // With depth writes off, the box leaves the depth buffer as it was, so nothing drawn
    // afterwards is hidden by it.
    glDepthMask(GL_FALSE);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    // Moving the box to the eye keeps the eye at its centre, so the box never comes nearer as the
    // camera moves.
    glTranslatef(camera->position[0], camera->position[1], camera->position[2]);
    // A 270-degree turn about x maps (x, y, z) to (x, z, -y), so the face at z = 10 ends up on top
    // at y = 10.
    glRotatef(270.0f, 1.0f, 0.0f, 0.0f);
    for (int f = 0; f < 6; f++) {
        const SkyBoxFace* face = &box->faces[f];
        textureBind(face->texture);
        glBegin(GL_QUADS);
        for (int i = 0; i < 4; i++) {
            glTexCoord2fv(face->texCoords[i]);
            glVertex3fv(box->corners[face->corners[i]]);
        }
        glEnd();
    }
    glPopMatrix();
    // Depth writes are turned back on for the drawing that follows.
    glDepthMask(GL_TRUE);
}
