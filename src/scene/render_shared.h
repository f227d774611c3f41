// What the passes of both drawing paths and the scene preparation share: materials, the normal
// line of a face, the bump light vectors and the textured pass's texture choice.
#pragma once

#include "scene/scene.h"

#define RENDER_TEXTURE_NONE (-2)  // a material without a texture map: its faces are not textured
#define RENDER_TEXTURE_MISSING (-1)  // a map whose file could not be used: drawn untextured


// glMaterial of the material's colours: ambient and specular with alpha 1, diffuse with
// alpha 1 - transparency, so that lit transparent faces blend by their transparency.
void renderApplyMaterial(const Material* material);

// The normals pass line of a face of three corners or more: its centre, and the centre moved
// 10 units along the face normal.
void renderFaceNormalLine(const SceneObject* object, const SceneFace* face, float* line);

// Rewrites every vertex's lightVector for the bump pass: the direction to a light 500 units from
// the object origin towards the viewer, in the vertex's tangent frame. Reads the modelview.
void renderBumpLightVectors(Scene3ds* scene);

// The textured pass's choice for one face, shared by both paths: -1 to skip the face, else
// the slot to bind or RENDER_TEXTURE_MISSING to draw it untextured. `bound` is the choice made
// for the face before (RENDER_TEXTURE_MISSING at the start of the pass).
int renderTextureForFace(const Material* material, int texture, int bound);

// Binds `choice` (from renderTextureForFace) unless it is bound already; returns it.
int renderBindTextureChoice(int choice, int bound);
