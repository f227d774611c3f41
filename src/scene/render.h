// The scene renderer: object layers (one drawing pass each) in eleven render modes, and the
// normalisation cube map of the bump mode.
#pragma once

#include <GL/gl.h>

struct Scene3ds;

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
