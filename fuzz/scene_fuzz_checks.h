// What the scene fuzz targets hold every returned scene to, after the same post-processing that
// sceneRead runs: corners that name vertices of their object, finite normals and tangent frames,
// and a transparent split that lost no face.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "scene/scene.h"

// Reads the bytes with `reader` (load3ds or loadLwo2) as sceneRead would have them, post-processes a
// returned scene, checks it (abort on a broken rule) and frees it.
void fuzzSceneInput(Scene3ds* (*reader)(const uint8_t*, size_t, const char*), const uint8_t* data, size_t size);
