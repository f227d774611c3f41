// Sky box: a textured cube of half-size 10 drawn around a camera's eye, for the macroBox section.
#pragma once

struct Camera;

struct SkyBoxFace {
    int corners[4];        // indices into SkyBox::corners
    float texCoords[4][2];  // (s, t) on each corner
    int texture;            // texture slot
};

struct SkyBox {
    float corners[8][3];
    SkyBoxFace faces[6];
};

// Fills the box and loads its picture, linear and clamped; every face shows that one picture.
void skyBoxCreate(SkyBox* box, const char* picturePath);

// Creates the box's GL texture.
void skyBoxUpload(const SkyBox* box);

// Draws the box around the camera's eye without writing depth; the matrices are left as found.
void skyBoxDraw(const SkyBox* box, const Camera* camera);
