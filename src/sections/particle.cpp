// Particle sections: particleMatrix (a chain of billboards grown along spline angles),
// particleObject (a billboard on every vertex of a scene) and particleTex (a billboard on every
// bright pixel of a picture).
#include "sections/sections.h"

#include <GL/gl.h>
#include <limits.h>
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "core/report.h"
#include "core/section.h"
#include "core/state.h"
#include "resources/billboard.h"
#include "resources/draw.h"
#include "resources/particles.h"
#include "resources/random.h"
#include "resources/spline.h"
#include "resources/texture.h"
#include "resources/texture_pixels.h"
#include "scene/scene.h"

#define PARTICLE_PI_FLOAT 3.1415927f

struct ParticleMatrixData {
    ParticleSystem* system;
    int noDepthTest;  // p2 exactly 1
};

// 32 bytes.
struct TexParticle {
    float position[3];
    float offset[3];  // the random scatter vector
    uint16_t column;
    uint16_t row;
    uint8_t colour[4];
};
static_assert(sizeof(TexParticle) == 32, "a particle of particleTex is 32 bytes");

struct ParticleTexData {
    TexParticle* particles;  // one per bright pixel
    int sourceTexture;       // pixels kept
    int spriteTexture;
    int count;
    float size;
    float halfWidth;   // source width x p0 / 2
    float halfHeight;  // source height x p0 / 2
    float stepX;       // p0, up to float error
    float stepY;
};

// Spline i of the current section at its run time; channels the spline lacks read as 0.
static void particleSplineValues(int i, float* out) {
    for (int k = 0; k < SPLINE_MAX_CHANNELS; k++) out[k] = 0.0f;
    sectionSplineValue(i, currentSection->runTime, out);
}

// The truncation of param `index` as a particle count: 0 to PARTICLE_MAX_COUNT.
static int particleCountParam(int index) {
    if (!sectionParamTruncInRange(index, 0, PARTICLE_MAX_COUNT))
        sectionError("particle count out of range (0 to %d)", PARTICLE_MAX_COUNT);
    return (int)currentSection->params[index];
}

float particleRandomSign() {
    return (randomNext() & 1) ? -1.0f : 1.0f;
}

// ---------------------------------------------------------------------------------------------
// particleMatrix

void particleMatrixLoad() {
    sectionCheckParams(4);
    sectionCheckStrings(1);
    sectionCheckSplines(3);
    const Section* s = currentSection;
    const int count = particleCountParam(0);
    const float modulation = s->params[1];
    if (modulation != 0.0f && modulation != 1.0f) sectionError("invalid modulation %g (0 or 1)", modulation);

    ParticleMatrixData* v = (ParticleMatrixData*)sectionAllocateVars(sizeof(ParticleMatrixData));
    ParticleSystem* system = particleSystemCreate(count, s->params[3]);
    system->textures = (int32_t*)malloc(sizeof(int32_t));
    if (!system->textures) sectionError("Out of memory");
    system->textureCount = 1;
    system->textures[0] = textureLoad(s->strings[0]);
    for (int i = 0; i < count; i++) {
        Particle* p = &system->particles[i];
        p->active = 1;
        p->textureSlot = 0;
        for (int k = 0; k < 4; k++) p->colour[k] = 1.0f;
    }
    if (modulation == 1.0f) textureSetFlags(system->textures[0], TEX_MODULATE);
    particleSystemUploadTextures(system);
    v->system = system;
    v->noDepthTest = s->params[2] == 1.0f;
}

// Particle 0 at spline 0's point, each next one a step of r further along the angles i x yaw
// and i x pitch; the size from spline 1 and one colour for all from spline 2.
static void particleMatrixLayout(ParticleSystem* system) {
    float c[SPLINE_MAX_CHANNELS];
    if (system->count == 0) return;
    Particle* particles = system->particles;
    particleSplineValues(0, c);
    particleSetPosition(system, 0, c[0], c[1], c[2]);
    particleSplineValues(1, c);
    const float r = c[0];
    const float yaw = c[1] * PARTICLE_PI_FLOAT / 180.0f;
    const float pitch = c[2] * PARTICLE_PI_FLOAT / 180.0f;
    for (int i = 1; i < system->count; i++) {
        const float a = (float)i * yaw, b = (float)i * pitch;
        float sinA, cosA, sinB, cosB;
        sincosf(a, &sinA, &cosA);
        sincosf(b, &sinB, &cosB);
        const float* previous = particles[i - 1].position;
        float* position = particles[i].position;
        position[0] = previous[0] + r * (sinA * cosB);
        position[1] = previous[1] + r * sinB;
        position[2] = previous[2] + r * (cosA * cosB);
    }
    system->size = c[3];
    particleSplineValues(2, c);
    for (int i = 0; i < system->count; i++) particleSetColour(system, i, c[0], c[1], c[2], c[3]);
}

void particleMatrixExec() {
    ParticleMatrixData* v = (ParticleMatrixData*)currentSection->vars;
    sectionBeginBlend();
    drawAxes();
    particleMatrixLayout(v->system);
    if (v->noDepthTest) glDisable(GL_DEPTH_TEST);
    particleSystemRender(v->system);
    if (v->noDepthTest) glEnable(GL_DEPTH_TEST);
    sectionEndBlend();
}

// ---------------------------------------------------------------------------------------------
// particleTex

// A pixel whose mean of red, green and blue (integer division) is above 50.
static int particleTexBright(const uint8_t* rgb) {
    return (rgb[0] + rgb[1] + rgb[2]) / 3 > 50;
}

// One particle per bright pixel, rows top down and columns left to right, each with a random
// offset of up to range - 1 per axis: sign then magnitude for x, then y, then z.
static void particleTexBuild(ParticleTexData* v, int range, uint8_t alpha) {
    const Texture* source = textureTable.slots[v->sourceTexture];
    uint8_t rgb[3];
    int count = 0;
    for (int y = 0; y < source->height; y++)
        for (int x = 0; x < source->width; x++) {
            texturePixelRGB(v->sourceTexture, x, y, rgb);
            count += particleTexBright(rgb);
        }
    // a sprite per bright pixel: a large bright picture makes more than any other section may
    if (count > PARTICLE_MAX_COUNT)
        sectionError("particle count %d out of range (0 to %d)", count, PARTICLE_MAX_COUNT);
    v->count = count;
    v->particles = (TexParticle*)calloc(count > 0 ? (size_t)count : 1, sizeof(TexParticle));
    if (!v->particles) sectionError("Out of memory");
    TexParticle* p = v->particles;
    for (int y = 0; y < source->height; y++)
        for (int x = 0; x < source->width; x++) {
            texturePixelRGB(v->sourceTexture, x, y, rgb);
            if (!particleTexBright(rgb)) continue;
            for (int k = 0; k < 3; k++) {
                const float sign = particleRandomSign();
                const uint32_t magnitude = randomNext() % (uint32_t)range;
                p->offset[k] = p->position[k] = sign * (float)magnitude;
            }
            p->column = (uint16_t)x;
            p->row = (uint16_t)y;
            p->colour[0] = rgb[0];
            p->colour[1] = rgb[1];
            p->colour[2] = rgb[2];
            p->colour[3] = alpha;
            p++;
        }
}

void particleTexLoad() {
    sectionCheckParams(9);
    sectionCheckStrings(2);
    const Section* s = currentSection;
    // each offset component is a random number modulo the range: it must be 1 or more
    if (!sectionParamTruncInRange(2, 1, INT_MAX))
        sectionError("invalid scatter range %g (1 or more)", currentSection->params[2]);

    ParticleTexData* v = (ParticleTexData*)sectionAllocateVars(sizeof(ParticleTexData));
    v->sourceTexture = textureLoad(s->strings[0]);
    textureRequirePixels(v->sourceTexture);
    v->size = s->params[1];
    particleTexBuild(v, (int)s->params[2], (uint8_t)sectionTruncInt(s->params[6] * 255.0f));
    v->spriteTexture = textureLoad(s->strings[1]);
    textureSetFlags(v->spriteTexture, TEX_MODULATE);
    textureUpload(v->spriteTexture);
    textureUpload(v->sourceTexture);

    const Texture* source = textureTable.slots[v->sourceTexture];
    const float spacing = s->params[0];
    const float width = (float)source->width, height = (float)source->height;
    v->halfWidth = width * spacing * 0.5f;
    v->halfHeight = height * spacing * 0.5f;
    v->stepX = width * spacing / width;
    v->stepY = height * spacing / height;
}

void particleTexExec() {
    ParticleTexData* v = (ParticleTexData*)currentSection->vars;
    const Section* s = currentSection;
    const float t = s->runTime / (s->endTime - s->startTime);
    // k eases from 1 to 0 (assembling) or from 0 to 1 (scattering) along a cosine
    const float x = s->params[8] != 0.0f ? t : 1.0f - t;
    const float k = (float)((cos(M_PI * x) + 1.0) / 2.0);
    const uint8_t alpha = (uint8_t)sectionTruncInt(sectionLerp(s->params[6], s->params[7], t) * 255.0f);

    // laid out turned by -90 degrees about z, which the drawing turns back: the picture stands
    // upright with its top row at the top
    for (int i = 0; i < v->count; i++) {
        TexParticle* p = &v->particles[i];
        p->colour[3] = alpha;
        p->position[0] = (float)p->row * v->stepX + k * p->offset[0] - v->halfHeight;
        p->position[1] = (float)p->column * v->stepY + k * p->offset[1] - v->halfWidth;
        p->position[2] = k * p->offset[2];
    }

    if (s->blendEnabled) {
        glEnable(GL_BLEND);
        glBlendFunc(s->blendSrc, s->blendDst);
    }
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glTranslatef(s->params[3], s->params[4], s->params[5]);
    glRotatef(-90.0f, 0.0f, 0.0f, 1.0f);
    BillboardAxes axes;
    billboardAxesFromModelview(v->size, &axes);
    billboardBegin();
    billboardTexture(v->spriteTexture);
    for (int i = 0; i < v->count; i++) billboardAddBytes(&axes, v->particles[i].position, v->particles[i].colour);
    billboardEnd();
    glPopMatrix();
    if (s->blendEnabled) glDisable(GL_BLEND);
}

// ---------------------------------------------------------------------------------------------
// particleObject

struct ParticleVertexState {
    int32_t seen;  // inside the window since the last frame that had it outside
    float age;     // seconds inside the window
};

struct ParticleObjectData {
    Scene3ds* scene;
    int vertexTotal;  // over all objects
    ParticleVertexState* vertexStates;
    float size;
    int texture;
    float windowStart;  // the visible window, as fractions of the vertex list
    float windowEnd;
};

void particleObjectLoad() {
    const Section* s = currentSection;
    if (s->paramCount != 1) sectionError("1 float needed");
    sectionCheckStrings(3);
    if (s->splineCount < 2) sectionError("at least 2 splines needed");

    ParticleObjectData* v = (ParticleObjectData*)sectionAllocateVars(sizeof(ParticleObjectData));
    // the directory prefix and the file name are joined as they stand, with nothing between
    const size_t prefix = strlen(s->strings[0]), name = strlen(s->strings[1]);
    char* path = (char*)malloc(prefix + name + 1);
    if (!path) sectionError("Out of memory");
    memcpy(path, s->strings[0], prefix);
    memcpy(path + prefix, s->strings[1], name + 1);
    sectionCheckFound(path, "model");
    v->scene = sceneLoad(path);
    free(path);
    if (!v->scene) sectionError("error loading %s", s->strings[1]);

    long total = 0;
    for (int i = 0; i < v->scene->objectCount; i++) total += v->scene->objects[i].vertexCount;
    if (total > PARTICLE_MAX_COUNT) sectionError("particle count out of range (0 to %d)", PARTICLE_MAX_COUNT);
    v->vertexTotal = (int)total;
    v->vertexStates = (ParticleVertexState*)calloc(total > 0 ? (size_t)total : 1, sizeof(ParticleVertexState));
    if (!v->vertexStates) sectionError("Out of memory");
    v->size = s->params[0];
    v->texture = textureLoad(s->strings[2]);
    textureSetFlags(v->texture, TEX_MODULATE);
    textureUpload(v->texture);
}

// Brightness of a vertex at fraction f of the list inside the window: rising towards the
// window's end. A window of no width is its own end.
static float particleObjectFraction(const ParticleObjectData* v, float f) {
    const float width = v->windowEnd - v->windowStart;
    return width > 0.0f ? (f - v->windowStart) / width : 1.0f;
}

// Every start forgets what the window saw before: a restart of the demo replays the same fade.
void particleObjectInit() {
    ParticleObjectData* v = (ParticleObjectData*)currentSection->vars;
    memset(v->vertexStates, 0, (size_t)v->vertexTotal * sizeof(ParticleVertexState));
}

// The window from spline 1 at the run time: its start and end as fractions of the vertex list.
static void particleObjectWindow(ParticleObjectData* v) {
    float c[SPLINE_MAX_CHANNELS];
    particleSplineValues(1, c);
    v->windowStart = c[0];
    v->windowEnd = c[1];
}

// One frame of vertex g at fraction f of the list: outside the window it is unseen, inside it ages
// by the frame's step, from 0 when the window reaches it. Returns whether it is inside.
static int particleObjectAge(ParticleObjectData* v, int g, float f) {
    ParticleVertexState* state = &v->vertexStates[g];
    if (f < v->windowStart || f > v->windowEnd) {
        state->seen = 0;
        return 0;
    }
    if (!state->seen) {
        state->seen = 1;
        state->age = 0.0f;
    } else {
        state->age += demoClock.frameTime;
    }
    return 1;
}

void particleObjectStep() {
    ParticleObjectData* v = (ParticleObjectData*)currentSection->vars;
    particleObjectWindow(v);
    for (int g = 0; g < v->vertexTotal; g++) particleObjectAge(v, g, (float)g / (float)v->vertexTotal);
}

void particleObjectExec() {
    ParticleObjectData* v = (ParticleObjectData*)currentSection->vars;
    const Section* s = currentSection;
    if (s->blendEnabled) {
        glEnable(GL_BLEND);
        glBlendFunc(s->blendSrc, s->blendDst);
    }
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    applySplineTransform(s->runTime, 0);
    particleObjectWindow(v);
    for (int i = 2; i < s->splineCount; i++) applySplineTransform(s->runTime, i);

    BillboardAxes axes;
    billboardAxesFromModelview(v->size, &axes);
    billboardBegin();
    billboardTexture(v->texture);
    int g = 0;
    for (int o = 0; o < v->scene->objectCount; o++) {
        const SceneObject* object = &v->scene->objects[o];
        for (int k = 0; k < object->vertexCount; k++, g++) {
            const float f = (float)g / (float)v->vertexTotal;
            if (!particleObjectAge(v, g, f)) continue;
            const float colour[4] = {1.0f, 1.0f, 1.0f, particleObjectFraction(v, f) * v->vertexStates[g].age};
            billboardAdd(&axes, object->vertices[k].position, colour);
        }
    }
    billboardEnd();
    glPopMatrix();
    if (s->blendEnabled) glDisable(GL_BLEND);
}
