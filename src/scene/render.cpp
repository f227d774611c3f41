// The scene renderer: the GL state of each render mode around the geometry of its pass.
#include "scene/render.h"

#include <GL/gl.h>
#include <math.h>

#include "core/report.h"
#include "platform/glext.h"
#include "resources/texture.h"
#include "scene/render_arrays.h"
#include "scene/render_reference.h"
#include "scene/render_scene.h"
#include "scene/render_shared.h"
#include "scene/vector.h"


// Read by renderLayer on every call, so a change takes effect at the next pass; any nonzero value
// hands every pass a null `prepared` and so the ref* draws.
int renderReferencePath = 0;

// ---------------------------------------------------------------------------------------------
// The passes: state before, geometry, state after

static void renderPoints(Scene3ds* scene, RenderScene* prepared, const ObjectLayer* layer) {
    // Each pass turns texturing off, point size back to 1 and polygon mode back to fill before
    // returning, and the next pass expects that state.
    glDisable(GL_TEXTURE_2D);
    glPointSize(layer->lineWidth);
    glPolygonMode(GL_FRONT_AND_BACK, GL_POINT);
    // The point draw takes the scene, not the prepared arrays, whichever path is used.
    if (prepared) arrayDrawPoints(scene);
    else refDrawPoints(scene);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glPointSize(1.0f);
    glEnable(GL_TEXTURE_2D);
}

static void renderPositions(Scene3ds* scene, RenderScene* prepared) {
    // Wireframe, colour and outline share this; the polygon mode and culling their callers set
    // decide what the positions become.
    if (prepared) arrayDrawPositions(prepared);
    else refDrawPositions(scene);
}

static void renderWireframe(Scene3ds* scene, RenderScene* prepared, const ObjectLayer* layer) {
    glDisable(GL_TEXTURE_2D);
    glLineWidth(layer->lineWidth);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    renderPositions(scene, prepared);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glLineWidth(1.0f);
    glEnable(GL_TEXTURE_2D);
}

static void renderColor(Scene3ds* scene, RenderScene* prepared) {
    glDisable(GL_TEXTURE_2D);
    renderPositions(scene, prepared);
    glEnable(GL_TEXTURE_2D);
}

// The layer colour lights the scene through light 0; its position is the light section's.
static void renderLit(Scene3ds* scene, RenderScene* prepared, const ObjectLayer* layer, int smooth) {
    const GLfloat ambient[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    // Ambient is black, so the layer colour reaches the scene only as diffuse and specular light,
    // with the layer's alpha replaced by 1.
    const GLfloat light[4] = {layer->color[0], layer->color[1], layer->color[2], 1.0f};
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, light);
    glLightfv(GL_LIGHT0, GL_SPECULAR, light);
    glShadeModel(smooth ? GL_SMOOTH : GL_FLAT);
    if (prepared) arrayDrawLit(prepared, smooth);
    else refDrawLit(scene, smooth);
    // A flat pass leaves GL_FLAT set and a smooth pass puts it back, so the shade model is GL_FLAT
    // after either.
    if (smooth) glShadeModel(GL_FLAT);
    glDisable(GL_LIGHT0);
    glDisable(GL_LIGHTING);
    glEnable(GL_TEXTURE_2D);
}

static void renderNormals(Scene3ds* scene, RenderScene* prepared, const ObjectLayer* layer) {
    glDisable(GL_TEXTURE_2D);
    glLineWidth(layer->lineWidth);
    if (prepared) arrayDrawNormals(prepared);
    else refDrawNormals(scene);
    glLineWidth(1.0f);
    glEnable(GL_TEXTURE_2D);
}

// Material textures; faces whose file could not be used are drawn untextured in the layer colour.
static void renderTextured(Scene3ds* scene, RenderScene* prepared) {
    glDisable(GL_TEXTURE_2D);
    // The reference draw is still handed the scene's prepared record, even when `prepared` is null
    // because of renderReferencePath.
    if (prepared) arrayDrawTextured(prepared);
    else refDrawTextured(scene, renderSceneFind(scene));
    glEnable(GL_TEXTURE_2D);
}

static void renderVertexNormals(Scene3ds* scene, RenderScene* prepared) {
    if (prepared) arrayDrawVertexNormals(prepared);
    else refDrawVertexNormals(scene);
}

static void renderEnvironment(Scene3ds* scene, RenderScene* prepared, const ObjectLayer* layer) {
    // A layer without a "texture" line has slot 0, so this pass draws nothing, with no message.
    if (layer->texture <= 0) return;
    textureBind(layer->texture);
    // GL makes s and t from eye-space normals, so the draw supplies normals and no coordinates;
    // GL_TEXTURE_2D is already on, as every pass leaves it.
    glTexGenf(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    glTexGenf(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    glEnable(GL_TEXTURE_GEN_S);
    glEnable(GL_TEXTURE_GEN_T);
    renderVertexNormals(scene, prepared);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
}

// The layer texture is a one-dimensional ramp (the layer reader uploads it so).
static void renderCell(Scene3ds* scene, RenderScene* prepared, const ObjectLayer* layer) {
    if (layer->texture <= 0) return;
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_TEXTURE_1D);
    // Reset on both sides of the one-dimensional bind, so the bind cache holds nothing from, or
    // left for, the two-dimensional target.
    textureResetBindCache();
    textureBind(layer->texture);
    glTexGenf(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    glEnable(GL_TEXTURE_GEN_S);
    renderVertexNormals(scene, prepared);
    glDisable(GL_TEXTURE_GEN_S);
    textureResetBindCache();
    glDisable(GL_TEXTURE_1D);
    glEnable(GL_TEXTURE_2D);
}

// Front faces culled: only the edges of back faces show, a silhouette around a filled pass.
static void renderOutline(Scene3ds* scene, RenderScene* prepared, const ObjectLayer* layer) {
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_CULL_FACE);
    // Overrides the layer's own cullface while the outline draws.
    glCullFace(GL_FRONT);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    glLineWidth(layer->lineWidth);
    renderPositions(scene, prepared);
    glLineWidth(1.0f);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    // Culling ends here even when the layer enabled it, so renderLayer's later disable repeats
    // this one.
    glDisable(GL_CULL_FACE);
    glEnable(GL_TEXTURE_2D);
}

static void renderSelectUnit(GLenum unit) {
    // Both calls are needed: the first routes enables, binds and environment modes, the second
    // routes the texture coordinate array pointers.
    glExt.glActiveTextureARB(unit);
    glExt.glClientActiveTextureARB(unit);
}

// The normal map's texel dotted with the light vector, normalised through the cube map.
static void renderBump(Scene3ds* scene, RenderScene* prepared, const ObjectLayer* layer) {
    if (layer->texture <= 0) return;
    // Made on the first bump pass only; still -1 after the attempt means creation failed, and that
    // is fatal.
    if (normalizationCubeMap == -1) createNormalizationCubeMap();
    if (normalizationCubeMap == -1) fatalError("Unable to create cube map");
    // Writes each vertex's light vector, which arrayDrawBump copies to the corners.
    renderBumpLightVectors(scene);

    renderSelectUnit(GL_TEXTURE0_ARB);
    glEnable(GL_TEXTURE_2D);
    textureBind(layer->texture);
    // Unit 0 gives the normal map texel times the current colour, which renderLayers set to the
    // layer colour.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);

    renderSelectUnit(GL_TEXTURE1_ARB);
    glEnable(GL_TEXTURE_CUBE_MAP_ARB);
    glBindTexture(GL_TEXTURE_CUBE_MAP_ARB, (GLuint)normalizationCubeMap);
    // Unit 1 dots unit 0's result with the cube map texel, the normalised light vector, giving
    // per-pixel diffuse light in all three channels.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE_ARB);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB_ARB, GL_PREVIOUS_ARB);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB_ARB, GL_TEXTURE);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB_ARB, GL_DOT3_RGB_ARB);

    // A prepared scene without light vectors still takes the reference bump draw.
    if (prepared && prepared->lightVectors) arrayDrawBump(prepared);
    else refDrawBump(scene);

    // Unit 0 is made active again for both state and arrays, so later binds and coordinate arrays
    // land on it.
    renderSelectUnit(GL_TEXTURE1_ARB);
    glDisable(GL_TEXTURE_CUBE_MAP_ARB);
    renderSelectUnit(GL_TEXTURE0_ARB);
    // texturing stays on, as every other pass leaves it, so that a textured layer can follow
    textureResetBindCache();
}

void renderLayer(Scene3ds* scene, const ObjectLayer* layer) {
    if (layer->cullEnabled) {
        glEnable(GL_CULL_FACE);
        glCullFace(layer->cullFace);
    }
    // Looked up per layer; a null result sends every pass to its reference draw.
    RenderScene* prepared = renderReferencePath ? nullptr : renderSceneFind(scene);
    // RENDER_NONE and any number outside the enum draw nothing, though culling is still set and
    // cleared.
    switch (layer->mode) {
    case RENDER_VERTEXES: renderPoints(scene, prepared, layer); break;
    case RENDER_WIREFRAME: renderWireframe(scene, prepared, layer); break;
    case RENDER_COLOR: renderColor(scene, prepared); break;
    case RENDER_FLAT: renderLit(scene, prepared, layer, 0); break;
    case RENDER_SHADED: renderLit(scene, prepared, layer, 1); break;
    case RENDER_NORMALS: renderNormals(scene, prepared, layer); break;
    case RENDER_TEXTURE: renderTextured(scene, prepared); break;
    case RENDER_ENVIRONMENT: renderEnvironment(scene, prepared, layer); break;
    case RENDER_CELL: renderCell(scene, prepared, layer); break;
    case RENDER_OUTLINE: renderOutline(scene, prepared, layer); break;
    case RENDER_BUMP: renderBump(scene, prepared, layer); break;
    default: break;
    }
    if (layer->cullEnabled) glDisable(GL_CULL_FACE);
}

void renderLayers(Scene3ds* scene, const ObjectLayer* layers, float clearDepth) {
    // Blending stays on for all passes; ONE, ZERO writes the source as is, the same as no
    // blending.
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ZERO);
    // LEQUAL lets a later pass over the same geometry pass the depth test at equal depth and draw
    // over the earlier one.
    glDepthFunc(GL_LEQUAL);
    for (const ObjectLayer* layer = layers; layer; layer = layer->next) {
        // Only exactly 1.0 clears, for example 0.999 never does; with it, each layer tests against
        // an empty depth buffer.
        if (clearDepth == 1.0f) glClear(GL_DEPTH_BUFFER_BIT);
        // Set again for every layer, because the transparent runs of a lit pass leave SRC_ALPHA,
        // ONE_MINUS_SRC_ALPHA behind.
        if (layer->blendEnabled) glBlendFunc(layer->blendSrc, layer->blendDst);
        else glBlendFunc(GL_ONE, GL_ZERO);
        // Set again for every layer, because the transparent runs of a lit pass leave their own
        // colour current.
        glColor4fv(layer->color);
        renderLayer(scene, layer);
    }
    glDisable(GL_BLEND);
}
