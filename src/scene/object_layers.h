// Object layer scripts: the list of drawing passes an object section draws its scene with.
#pragma once

#include <GL/gl.h>

// Render modes by number; 0 draws nothing.
enum RenderMode {
    RENDER_NONE,
    RENDER_VERTEXES,    // every vertex as a point
    RENDER_WIREFRAME,   // polygon edges
    RENDER_COLOR,       // filled polygons in the layer colour
    RENDER_FLAT,        // lit, one normal per face, materials
    RENDER_SHADED,      // lit, vertex normals, materials
    RENDER_NORMALS,     // one line per face along its normal
    RENDER_TEXTURE,     // the materials' textures
    RENDER_ENVIRONMENT, // sphere-mapped texture
    RENDER_CELL,        // one-dimensional sphere-mapped ramp
    RENDER_OUTLINE,     // back-facing edges: a silhouette over a filled pass
    RENDER_BUMP,        // per-pixel diffuse lighting with a normal map
    RENDER_MODE_COUNT
};

// One drawing pass over a whole scene; made by loadObjectLayers, all zero but lineWidth 1.
struct ObjectLayer {
    ObjectLayer* next;   // in script order
    char* node;          // a name, not used in drawing
    int mode;            // RenderMode
    int blendEnabled;    // use blendSrc, blendDst; else ONE, ZERO
    GLenum blendSrc, blendDst;
    int alphaEnabled;    // the "alpha" line: read, not used in drawing
    GLenum alphaFunc;
    float alphaFrom, alphaTo;
    float color[4];      // the current colour of the pass; the light colour in the lit modes
    float lineWidth;     // line width, or point size in the vertexes mode
    GLenum cullFace;     // GL_FRONT or GL_BACK
    int cullEnabled;
    int texture;         // texture slot (a ramp in the cell mode); 0 for none
    char* textureFile;   // the path of the "texture" line, as written; null without one
};

// Texture flags of layer textures: linear, clamped, modulated by the layer colour (the word also
// carries bits the texture manager ignores). Cell layers add TEX_1D.
#define OBJECT_LAYER_TEXTURE_FLAGS 41263

// Reads the script at `path` into a list of layers in file order; null for a file without a "{"
// line. Loads and uploads the layers' textures, so it runs during loading only. A file that
// cannot be opened and every bad line are fatal, the lines with the file and line number.
ObjectLayer* loadObjectLayers(const char* path);
