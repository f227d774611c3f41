// Path sections: pathway (a trail of particles released along a spline), ray (jittering
// lightning from a start to an end point) and paintex (a picture revealed behind a moving edge
// of particles that carry its colours).
#include "sections/sections.h"

#include <GL/gl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "core/report.h"
#include "core/section.h"
#include "resources/draw.h"
#include "resources/particles.h"
#include "resources/random.h"
#include "resources/spline.h"
#include "resources/texture.h"
#include "resources/texture_pixels.h"

// Far more segments, rays or glow lines than a picture can show; the bounds keep a wild spline
// value (or an infinite one) from stalling the frame for good.
#define RAY_MAX_SEGMENTS 1000000
#define RAY_MAX_RAYS 10000
#define RAY_MAX_GLOW_LINES 256

struct PathwayData {
    PathwayTrail trail;  // the particles and their release times
    int texture;
    float lastTime;      // run time of the previous frame
};

struct RayData {
    float start[3];
    float end[3];
    float colour[3];
    int segments;
    float jitter;
    float width;        // line width of the glow
    uint8_t anchored;   // non-zero: the last segment ends at the end point
    float reshapeChance;
    float* offsets;     // (segments + 1) x 3 displacements; the last is never used
    float* loadOffsets; // the shape made at load, where every start of the section begins
    int rays;
};

struct PaintexData {
    ParticleSystem* system;  // one particle per pixel row
    ImageQuad quad;
    int picture;             // pixels kept
};

// ---------------------------------------------------------------------------------------------
// pathway

void pathwayTrailCreate(PathwayTrail* trail, int count, float size, float rate) {
    trail->system = particleSystemCreate(count, size);
    trail->releaseTimes = (float*)malloc(((size_t)count + 1) * sizeof(float));
    if (!trail->releaseTimes) sectionError("Out of memory");
    // one step after the other, as a running float sum
    const float step = 1.0f / rate;
    float time = 0.0f;
    for (int i = 0; i < count; i++) {
        trail->releaseTimes[i] = time;
        time += step;
    }
    trail->released = 0;
    trail->deactivated = 0;
}

// Puts particle i at the path's point for its release time and makes it active.
static void pathwayRelease(PathwayTrail* trail, const Spline* path, int i) {
    float c[SPLINE_MAX_CHANNELS] = {};
    splineEvaluate(path, c, trail->releaseTimes[i]);
    for (int k = 0; k < 3; k++) trail->emitPoint[k] = c[k];
    Particle* p = &trail->system->particles[i];
    p->active = 1;
    for (int k = 0; k < 3; k++) p->position[k] = trail->emitPoint[k];
}

void pathwayTrailRelease(PathwayTrail* trail, const Spline* path, float now) {
    const Particle* particles = trail->system->particles;
    const float* times = trail->releaseTimes;
    if (trail->deactivated > 0) {
        // a particle released again leaves from its own release time; one whose time lies ahead
        // (the clock went back) waits for it
        int waiting = 0;
        for (int i = 0; i < trail->released; i++) {
            if (particles[i].active) continue;
            if (times[i] <= now) pathwayRelease(trail, path, i);
            else waiting++;
        }
        trail->deactivated = waiting;
    }
    for (; trail->released < trail->system->count && times[trail->released] <= now; trail->released++)
        if (!particles[trail->released].active) pathwayRelease(trail, path, trail->released);
}

void pathwayLoad() {
    sectionCheckParams(5);
    sectionCheckStrings(1);
    sectionCheckSplines(1);
    const Section* s = currentSection;
    const float rate = s->params[0];
    if (!(rate > 0.0f)) sectionError("particle rate must be above 0");
    const float count = (s->endTime - s->startTime) * rate;
    if (!(count > -1.0f && count < PARTICLE_MAX_COUNT + 1.0f))
        sectionError("particle count out of range (0 to %d)", PARTICLE_MAX_COUNT);

    PathwayData* v = (PathwayData*)sectionAllocateVars(sizeof(PathwayData));
    v->texture = textureLoad(s->strings[0]);
    textureSetFlags(v->texture, TEX_MODULATE);
    textureUpload(v->texture);
    pathwayTrailCreate(&v->trail, (int)count, s->params[1], rate);
    ParticleSystem* system = v->trail.system;
    system->textures = (int32_t*)malloc(sizeof(int32_t));
    if (!system->textures) sectionError("Out of memory");
    system->textureCount = 1;
    system->textures[0] = v->texture;
}

static float pathwayRandomAcceleration() {
    const double sign = particleRandomSign();
    const uint32_t magnitude = randomNext() % 100;
    return (float)(sign * magnitude * 0.002);
}

void pathwayInit() {
    PathwayData* v = (PathwayData*)currentSection->vars;
    const float* p = currentSection->params;
    ParticleSystem* system = v->trail.system;
    for (int i = 0; i < system->count; i++) {
        particleSetColour(system, i, p[2], p[3], p[4], 1.0f);
        particleSetPosition(system, i, 0.0f, 0.0f, 0.0f);
        particleSetVelocity(system, i, 0.0f, 0.0f, 0.0f);
        const float first = pathwayRandomAcceleration();
        const float second = pathwayRandomAcceleration();
        const float third = pathwayRandomAcceleration();
        particleSetAcceleration(system, i, third, second, first);
        Particle* particle = &system->particles[i];
        particle->active = 0;
        particle->life = 1000.0f;
        particle->textureSlot = 0;
    }
    v->trail.released = 0;
    v->trail.deactivated = 0;
    // the first frame after a start steps by nothing
    v->lastTime = currentSection->runTime;
}

// Releases what is due, then one physics step over the time since the previous frame.
void pathwayStep() {
    PathwayData* v = (PathwayData*)currentSection->vars;
    const float now = currentSection->runTime;
    pathwayTrailRelease(&v->trail, currentSection->splines[0], now);
    v->trail.deactivated += particleSystemUpdate(now - v->lastTime, v->trail.system);
    v->lastTime = now;
}

void pathwayExec() {
    PathwayData* v = (PathwayData*)currentSection->vars;
    pathwayStep();
    drawAxes();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    // always additive: the trail glows whatever the section's blend line says
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    particleSystemRender(v->trail.system);
    glDisable(GL_BLEND);
    glPopMatrix();
}

// ---------------------------------------------------------------------------------------------
// ray

// New displacements for every segment: up to 0.999 x jitter per axis, x, y, z in that order.
static void rayReshape(RayData* v) {
    for (int k = 0; k < v->segments; k++)
        for (int axis = 0; axis < 3; axis++) {
            const float sign = particleRandomSign();
            const uint32_t magnitude = randomNext() % 1000;
            v->offsets[k * 3 + axis] = sign * (float)magnitude * v->jitter * 0.001f;
        }
}

static void rayReadSplines(RayData* v) {
    float c[SPLINE_MAX_CHANNELS] = {};
    sectionSplineValue(0, currentSection->runTime, c);
    for (int k = 0; k < 3; k++) {
        v->start[k] = c[k];
        v->end[k] = c[3 + k];
    }
    v->jitter = c[6];
    v->width = c[7];
    v->reshapeChance = c[8];
    v->rays = sectionTruncInt(c[9]);
    if (v->rays > RAY_MAX_RAYS) v->rays = RAY_MAX_RAYS;
    float colour[SPLINE_MAX_CHANNELS] = {};
    sectionSplineValue(1, currentSection->runTime, colour);
    for (int k = 0; k < 3; k++) v->colour[k] = colour[k];
}

void rayLoad() {
    sectionCheckParams(2);
    sectionCheckSplines(2);
    // the offsets hold segments + 1 points
    if (!sectionParamTruncInRange(1, 1, RAY_MAX_SEGMENTS))
        sectionError("segment count out of range (1 to %d)", RAY_MAX_SEGMENTS);
    const Section* s = currentSection;
    RayData* v = (RayData*)sectionAllocateVars(sizeof(RayData));
    v->anchored = (uint8_t)sectionTruncInt(s->params[0]);
    v->segments = (int)s->params[1];
    const size_t floats = ((size_t)v->segments + 1) * 3;
    v->offsets = (float*)calloc(floats, sizeof(float));
    v->loadOffsets = (float*)calloc(floats, sizeof(float));
    if (!v->offsets || !v->loadOffsets) sectionError("Out of memory");
    // the first shape uses the spline's jitter at the start of the section
    float c[SPLINE_MAX_CHANNELS] = {};
    sectionSplineValue(0, 0.0f, c);
    v->jitter = c[6];
    rayReshape(v);
    memcpy(v->loadOffsets, v->offsets, floats * sizeof(float));
}

// Every start begins from the shape of the load: a restart of the demo replays the same ray.
void rayInit() {
    RayData* v = (RayData*)currentSection->vars;
    memcpy(v->offsets, v->loadOffsets, ((size_t)v->segments + 1) * 3 * sizeof(float));
}

// The next point of the ray after segment j (1 to segments) from `previous`.
static void rayNextPoint(const RayData* v, int j, const float* previous, float* point) {
    const float* offset = &v->offsets[(j - 1) * 3];
    for (int k = 0; k < 3; k++) {
        const float span = v->end[k] - v->start[k];
        if (!v->anchored) point[k] = previous[k] + span / (float)v->segments + offset[k];
        else if (j == v->segments) point[k] = v->end[k];
        else point[k] = v->start[k] + span * (float)j / (float)v->segments + offset[k];
    }
}

// Lines of falling width and rising alpha on one another: a soft halo round a bright core.
static void rayDrawGlow(const RayData* v, const float* from, const float* to) {
    for (int m = 0; m < RAY_MAX_GLOW_LINES && (float)m < v->width; m++) {
        glLineWidth(v->width - (float)m);
        glColor4f(v->colour[0], v->colour[1], v->colour[2], (float)(m + 1) / v->width);
        glBegin(GL_LINES);
        glVertex3fv(from);
        glVertex3fv(to);
        glEnd();
    }
}

// The numbers one ray draws: a chance of a new shape, then every segment's offset wanders, x, y, z.
static void rayWander(RayData* v) {
    const uint32_t chance = randomNext() % 1000;
    if (v->reshapeChance > (float)chance * 0.001f) rayReshape(v);
    for (int j = 1; j <= v->segments; j++) {
        float* offset = &v->offsets[(j - 1) * 3];
        for (int k = 0; k < 3; k++) {
            const float sign = particleRandomSign();
            const uint32_t magnitude = randomNext() % 100;
            offset[k] += sign * (float)magnitude * v->jitter * 0.001f;
        }
    }
}

// Point j reads only offset j - 1, so the points after the whole wander are the ones a walk that
// moved each offset just before its point would meet.
static void rayDrawOne(RayData* v) {
    rayWander(v);
    float previous[3] = {v->start[0], v->start[1], v->start[2]};
    for (int j = 1; j <= v->segments; j++) {
        float point[3];
        rayNextPoint(v, j, previous, point);
        if (v->width > 0.0f) rayDrawGlow(v, previous, point);
        for (int k = 0; k < 3; k++) previous[k] = point[k];
    }
}

void rayStep() {
    RayData* v = (RayData*)currentSection->vars;
    rayReadSplines(v);
    for (int i = 0; i < v->rays; i++) rayWander(v);
}

void rayExec() {
    RayData* v = (RayData*)currentSection->vars;
    rayReadSplines(v);
    glDisable(GL_TEXTURE_2D);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glEnable(GL_BLEND);
    for (int i = 0; i < v->rays; i++) rayDrawOne(v);
    glLineWidth(1.0f);
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
}

// ---------------------------------------------------------------------------------------------
// paintex

void paintexLoad() {
    sectionCheckParams(1);
    sectionCheckStrings(2);
    sectionCheckSplines(1);
    const Section* s = currentSection;
    PaintexData* v = (PaintexData*)sectionAllocateVars(sizeof(PaintexData));
    v->picture = textureLoad(s->strings[0]);
    textureSetFlags(v->picture, TEX_LINEAR | TEX_CLAMP);
    textureRequirePixels(v->picture);
    textureUpload(v->picture);

    ParticleSystem* system = particleSystemCreate(textureTable.slots[v->picture]->height, s->params[0]);
    system->textures = (int32_t*)malloc(sizeof(int32_t));
    if (!system->textures) sectionError("Out of memory");
    system->textureCount = 1;
    system->textures[0] = textureLoad(s->strings[1]);
    textureSetFlags(system->textures[0], TEX_LINEAR | TEX_MODULATE);
    for (int i = 0; i < system->count; i++) {
        system->particles[i].active = 1;
        system->particles[i].textureSlot = 0;
    }
    particleSystemUploadTextures(system);
    v->system = system;
}

void paintexInit() {
    PaintexData* v = (PaintexData*)currentSection->vars;
    const Texture* picture = textureTable.slots[v->picture];
    imageQuadInit(&v->quad, v->picture, (float)picture->width, (float)picture->height);
}

void paintexExec() {
    PaintexData* v = (PaintexData*)currentSection->vars;
    const Texture* picture = textureTable.slots[v->picture];
    const int width = picture->width, height = picture->height;
    const float t = sectionProgress();
    glDisable(GL_DEPTH_TEST);
    sectionBeginBlend();

    // the quad shows the left fraction t of the picture, undistorted
    const float edge = sectionLerp(-(float)width / 2, (float)width / 2, t);
    for (int i = 1; i <= 2; i++) {
        v->quad.vertices[i][0] = edge;
        v->quad.texCoords[i][0] = t;
    }
    glColor4f(0.0f, 0.0f, 0.0f, 1.0f);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    imageTransform(currentSection->runTime);
    imageQuadDraw(&v->quad);

    // one particle per pixel row on the edge, in the colour of the picture's column there; a
    // run time that rounds up to the duration stays on the last column
    int column = sectionTruncInt((float)width * t);
    column = column < 0 ? 0 : column >= width ? width - 1 : column;
    uint8_t rgb[3];
    for (int j = 0; j < height; j++) {
        texturePixelRGB(v->picture, column, j, rgb);
        Particle* p = &v->system->particles[j];
        p->active = 1;
        particleSetPosition(v->system, j, edge, (float)height - (float)j - (float)height / 2, 0.0f);
        particleSetColour(v->system, j, rgb[0] / 255.0f, rgb[1] / 255.0f, rgb[2] / 255.0f, 0.3f);
    }
    particleSystemRender(v->system);
    glPopMatrix();

    sectionEndBlend();
    glEnable(GL_DEPTH_TEST);
}
