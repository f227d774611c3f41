// Particle costs at 640 x 480. Needs an X display (run it under Xvfb); llvmpipe has no vsync.
//
// BM_Billboards: a whole engine frame with a particleMatrix section of 10 000 billboards (frame
// bracket, camera, the chain laid out from its splines, the batches, present, swap) against a
// bare SDL + GL frame that draws the same textured quads from one vertex array (clear, camera,
// corners from the view, one glDrawArrays, swap). The two alternate in one loop; counter "ratio"
// is engine over bare.
//
// BM_PathwayRelease: pathway at 100 particles a second, the release step of one frame (1/60 s)
// at run time 60 against run time 1, alternating; "ratio" is 60 over 1. The same for the walk
// over every release time up to now that the engine replaced ("walk_ratio"), for comparison.
//
// BM_PathwayExec/N: the whole pathway exec at run time N (release, physics step, drawing), which
// grows with the particles alive: N x 100 of them.
#include <GL/gl.h>
#include <GL/glu.h>
#include <SDL/SDL.h>
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/section.h"
#include "kernel/engine.h"
#include "kernel/timeline.h"
#include "platform/video.h"
#include "resources/frame.h"
#include "resources/particles.h"
#include "resources/spline.h"
#include "resources/texture.h"
#include "scene/camera.h"
#include "sections/sections.h"
#include "bench_support.h"

namespace {

using Clock = std::chrono::steady_clock;

const int BILLBOARDS = 10000;
const float PATHWAY_RATE = 100.0f;

Camera* benchCamera = nullptr;
char benchDirectory[] = "/tmp/bench_particles.XXXXXX";
std::string benchSprite;

double seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// A 16 x 16 white disc on black, 24 bits, as a TGA file for the sections to load.
void benchWriteSprite() {
    if (!mkdtemp(benchDirectory)) {
        perror("mkdtemp");
        exit(1);
    }
    benchSprite = std::string(benchDirectory) + "/sprite.tga";
    unsigned char header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 0, 16, 0, 24, 0x20};
    FILE* file = fopen(benchSprite.c_str(), "wb");
    if (!file) {
        perror(benchSprite.c_str());
        exit(1);
    }
    fwrite(header, 1, sizeof header, file);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            const int dx = x - 8, dy = y - 8;
            const unsigned char c = dx * dx + dy * dy < 49 ? 255 : 0;
            unsigned char pixel[3] = {c, c, c};
            fwrite(pixel, 1, 3, file);
        }
    fclose(file);
}

// A loaded and started particle section of 100 seconds drawing the sprite; `additive` adds it up.
Section* benchParticles(int type, std::vector<float> params, std::vector<Spline*> splines, bool additive) {
    return benchSection(type, params, splines, {benchSprite.c_str()}, additive ? GL_ONE : 0);
}

// ---------------------------------------------------------------------------------------------
// Billboards

Section* benchMatrix = nullptr;

// The bare program's state: the same positions, colour and size as the section's chain.
struct BarePeer {
    GLuint texture;
    std::vector<float> positions;  // 3 per billboard
    float colour[4];
    float size;
    std::vector<float> vertices;   // 4 corners of 3 floats per billboard
    std::vector<float> texCoords;
    std::vector<float> colours;
} bare;

// The place the engine draws the frame of these sections in.
void benchChoosePath(const Section* section) {
    frameChoosePath(sectionListCopies(section));
}

void benchEngineFrame() {
    benchChoosePath(benchMatrix);
    beginFrame(1);
    cameraApplyProjection(benchCamera);
    cameraApplyView(benchCamera);
    textureResetBindCache();
    sectionRun(benchMatrix, &SectionType::exec);
    beginFrame(0);
    presentFrame();
    swapFrame();
    glFinish();
}

void benchBareFrame() {
    glViewport(0, 0, config.gl_width, config.gl_height);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(90.0, 4.0 / 3.0, 0.1, 500.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    float m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    const float r[3] = {bare.size * m[0], bare.size * m[4], bare.size * m[8]};
    const float u[3] = {bare.size * m[1], bare.size * m[5], bare.size * m[9]};
    float* v = bare.vertices.data();
    for (int i = 0; i < BILLBOARDS; i++, v += 12) {
        const float* p = &bare.positions[i * 3];
        for (int k = 0; k < 3; k++) {
            v[k] = p[k] - r[k] + u[k];
            v[3 + k] = p[k] + r[k] + u[k];
            v[6 + k] = p[k] + r[k] - u[k];
            v[9 + k] = p[k] - r[k] - u[k];
        }
    }
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, bare.texture);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glVertexPointer(3, GL_FLOAT, 0, bare.vertices.data());
    glTexCoordPointer(2, GL_FLOAT, 0, bare.texCoords.data());
    glColorPointer(4, GL_FLOAT, 0, bare.colours.data());
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glDrawArrays(GL_QUADS, 0, BILLBOARDS * 4);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    SDL_GL_SwapBuffers();
    glFinish();
}

// The bare program gets the quads the section draws: its positions after one layout, its colour,
// size and texture.
void benchPrepareBare() {
    benchEngineFrame();
    ParticleSystem* system = *(ParticleSystem**)benchMatrix->vars;  // the record starts with it
    bare.texture = (GLuint)textureTable.slots[system->textures[0]]->glId;
    bare.size = system->size;
    for (int k = 0; k < 4; k++) bare.colour[k] = system->particles[0].colour[k];
    bare.positions.resize(BILLBOARDS * 3);
    for (int i = 0; i < BILLBOARDS; i++)
        for (int k = 0; k < 3; k++) bare.positions[i * 3 + k] = system->particles[i].position[k];
    bare.vertices.resize(BILLBOARDS * 12);
    const float corners[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    for (int i = 0; i < BILLBOARDS; i++) {
        bare.texCoords.insert(bare.texCoords.end(), corners, corners + 8);
        for (int c = 0; c < 4; c++) bare.colours.insert(bare.colours.end(), bare.colour, bare.colour + 4);
    }
}

void BM_Billboards(benchmark::State& state) {
    benchAlternate(state, benchBareFrame, "bare", benchEngineFrame, "engine");
}

// ---------------------------------------------------------------------------------------------
// pathway

Spline* benchPath = nullptr;

// A trail released up to one frame before `time`, so that each measured step releases what one
// frame at 60 frames a second releases.
struct TrailAt {
    PathwayTrail trail;
    float time;
    int releasedBefore;
};

TrailAt benchTrailAt(float time) {
    TrailAt t;
    pathwayTrailCreate(&t.trail, (int)(100.0f * PATHWAY_RATE), 0.1f, PATHWAY_RATE);
    t.time = time;
    pathwayTrailRelease(&t.trail, benchPath, time - 1.0f / 60.0f);
    t.releasedBefore = t.trail.released;
    return t;
}

// Takes back what the measured step released.
void benchTrailRollBack(TrailAt* t) {
    for (int i = t->releasedBefore; i < t->trail.released; i++) t->trail.system->particles[i].active = 0;
    t->trail.released = t->releasedBefore;
}

// The walk every frame made before: the path evaluated at every release time up to now.
void benchWalk(ParticleSystem* system, float now) {
    float s = 0.0f;
    for (int i = 0; s <= now && i < system->count; i++) {
        float c[SPLINE_MAX_CHANNELS];
        splineEvaluate(benchPath, c, s);
        Particle* p = &system->particles[i];
        if (!p->active) {
            p->active = 1;
            for (int k = 0; k < 3; k++) p->position[k] = c[k];
        }
        s += 1.0f / PATHWAY_RATE;
    }
}

void BM_PathwayRelease(benchmark::State& state) {
    TrailAt early = benchTrailAt(1.0f), late = benchTrailAt(60.0f);
    TrailAt walkEarly = benchTrailAt(1.0f), walkLate = benchTrailAt(60.0f);
    double earlyTime = 0.0, lateTime = 0.0, walkEarlyTime = 0.0, walkLateTime = 0.0;
    for (auto _ : state) {
        Clock::time_point a = Clock::now();
        pathwayTrailRelease(&early.trail, benchPath, early.time);
        Clock::time_point b = Clock::now();
        pathwayTrailRelease(&late.trail, benchPath, late.time);
        Clock::time_point c = Clock::now();
        benchWalk(walkEarly.trail.system, walkEarly.time);
        Clock::time_point d = Clock::now();
        benchWalk(walkLate.trail.system, walkLate.time);
        Clock::time_point e = Clock::now();
        earlyTime += seconds(a, b);
        lateTime += seconds(b, c);
        walkEarlyTime += seconds(c, d);
        walkLateTime += seconds(d, e);
        benchTrailRollBack(&early);
        benchTrailRollBack(&late);
        // the walk marks by activity alone
        for (TrailAt* t : {&walkEarly, &walkLate})
            for (int i = t->releasedBefore; i < t->trail.system->count; i++) t->trail.system->particles[i].active = 0;
    }
    const double n = (double)state.iterations();
    state.counters["at_1_us"] = earlyTime / n * 1e6;
    state.counters["at_60_us"] = lateTime / n * 1e6;
    state.counters["ratio"] = lateTime / earlyTime;
    state.counters["walk_at_1_us"] = walkEarlyTime / n * 1e6;
    state.counters["walk_at_60_us"] = walkLateTime / n * 1e6;
    state.counters["walk_ratio"] = walkLateTime / walkEarlyTime;
}

Section* benchPathway = nullptr;

void BM_PathwayExec(benchmark::State& state) {
    const float time = (float)state.range(0);
    sectionRun(benchPathway, &SectionType::init);
    benchPathway->runTime = time;
    for (auto _ : state) {
        benchChoosePath(benchPathway);
        beginFrame(1);
        cameraApplyProjection(benchCamera);
        cameraApplyView(benchCamera);
        textureResetBindCache();
        sectionRun(benchPathway, &SectionType::exec);
        beginFrame(0);
        presentFrame();
        swapFrame();
        glFinish();
    }
}

void benchOpenEngine() {
    benchDefaults("bench_particles");
    benchOpenWindow();
    benchCamera = cameraNew();
    cameraSetTarget(benchCamera, 0.0f, 0.0f, -100.0f);
    cameraSetLens(benchCamera, 90.0f, 4.0f / 3.0f);
    cameraSetClip(benchCamera, 0.1f, 500.0f);
}

void benchRegister() {
    // a spiral of 10 000: a turn every 100 particles, climbing and falling back
    benchMatrix = benchParticles(SECTION_PARTICLE_MATRIX, {(float)BILLBOARDS, 1, 0, 0.1f},
                               {benchSpline({{0, -3, -14}}), benchSpline({{0.15f, 3.6f, 0.05f, 0.06f}}),
                                benchSpline({{1.0f, 0.7f, 0.3f, 0.5f}})},
                               true);
    benchPrepareBare();
    benchPath = benchSpline({{-8, -4, -16}, {-2, 4, -12}, {3, -3, -14}, {8, 3, -18}});
    benchPathway = benchParticles(SECTION_PATHWAY, {PATHWAY_RATE, 0.05f, 1.0f, 0.6f, 0.2f}, {benchPath}, false);
    for (int i = 0; i < 3; i++) {
        benchEngineFrame();
        benchBareFrame();
    }
    benchmark::RegisterBenchmark("BM_Billboards", BM_Billboards)->Unit(benchmark::kMillisecond)->MinTime(2.0);
    benchmark::RegisterBenchmark("BM_PathwayRelease", BM_PathwayRelease)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
    benchmark::RegisterBenchmark("BM_PathwayExec", BM_PathwayExec)
        ->Arg(1)
        ->Arg(60)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(1.0);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchWriteSprite();
    benchOpenEngine();
    benchRegister();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    shutdownEngine();
    unlink(benchSprite.c_str());
    rmdir(benchDirectory);
    return 0;
}
