// The per-polygon drawing path: the geometry of each pass, one glBegin/glEnd per polygon.
#pragma once

#include "scene/render_scene.h"

// Geometry of the passes. The GL state around each is set by renderLayer; both paths draw the
// same primitives in the same order. `prepared` may be null on the reference path.
void refDrawPoints(const Scene3ds* scene);
void refDrawPositions(const Scene3ds* scene);          // wireframe, color, outline
void refDrawLit(const Scene3ds* scene, int smooth);    // flat (face normals) or shaded
void refDrawNormals(const Scene3ds* scene);
void refDrawTextured(const Scene3ds* scene, const RenderScene* prepared);
void refDrawVertexNormals(const Scene3ds* scene);      // environment, cell
void refDrawBump(const Scene3ds* scene);
