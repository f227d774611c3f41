// The vertex-array drawing path: the geometry of each pass from the prepared streams.
#pragma once

#include "scene/render_scene.h"

// Same primitives in the same order as the per-polygon path.
void arrayDrawPoints(const Scene3ds* scene);
void arrayDrawPositions(RenderScene* prepared);
void arrayDrawLit(RenderScene* prepared, int smooth);
void arrayDrawNormals(RenderScene* prepared);
void arrayDrawTextured(RenderScene* prepared);
void arrayDrawVertexNormals(RenderScene* prepared);
void arrayDrawBump(RenderScene* prepared);
