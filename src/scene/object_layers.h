// Object layer scripts: the list of drawing passes an object section draws its scene with.
#pragma once

#include "scene/render.h"

// Texture flags of layer textures: linear, clamped, modulated by the layer colour (the word also
// carries bits the texture manager ignores). Cell layers add TEX_1D.
#define OBJECT_LAYER_TEXTURE_FLAGS 41263

// Reads the script at `path` into a list of layers in file order; null for a file without a "{"
// line. Loads and uploads the layers' textures, so it runs during loading only. A file that
// cannot be opened and every bad line are fatal, the lines with the file and line number.
ObjectLayer* loadObjectLayers(const char* path);
