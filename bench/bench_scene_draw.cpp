// A frame of the engine drawing a 100k-triangle model (a camera section, a light and an
// objectShader) against a bare SDL + GL frame drawing the same lit triangles with glDrawArrays
// from one buffer object, in the same 640 x 480 window. Each benchmark alternates the two frames
// so that both meet the same load, and reports the counter "ratio": engine frame time over bare
// frame time. BM_Shaded is the comparison that counts (aim: at most 1.15); BM_ShadedReference
// draws the same through the per-polygon path the vertex arrays are checked against, and
// BM_Mode/N gives the engine's frame in each render mode N against the same bare frame.
// Needs an X display (run it under Xvfb); on Mesa llvmpipe there is no vsync.
#include <GL/gl.h>
#include <GL/glu.h>
#include <SDL/SDL.h>
#include <benchmark/benchmark.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/config.h"
#include "kernel/engine.h"
#include "kernel/timeline.h"
#include "platform/glext.h"
#include "scene/render.h"
#include "scene/scene.h"
#include "bench_support.h"

namespace {

const int RINGS = 317, SIDES = 158;  // a torus of 100172 triangles in two meshes
const float EYE[3] = {0.0f, 2.0f, 7.0f};
const float LIGHT[3] = {0.4f, 0.7f, 0.6f};
const char* MODES[11] = {"vertexes", "wireframe", "color",   "flat",    "shaded", "normals",
                         "texture",  "environment", "cell", "outline", "bump"};
// the render mode of the section that plays at demo time 10 k + 5 (k = 1 to 11 for the modes)
const float SECTION_SPAN = 10.0f;

// ---------------------------------------------------------------------------------------------
// The data directory: the model, its pictures, the layer scripts and the script

void benchWrite(const std::string& path, const std::string& data) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f || fwrite(data.data(), 1, data.size(), f) != data.size()) {
        perror(path.c_str());
        exit(1);
    }
    fclose(f);
}

std::string le16(unsigned value) {
    return std::string{(char)(value & 0xFF), (char)((value >> 8) & 0xFF)};
}

std::string le32(unsigned value) {
    return le16(value & 0xFFFF) + le16(value >> 16);
}

std::string lef(float value) {
    uint32_t bits;
    memcpy(&bits, &value, 4);
    return le32(bits);
}

std::string chunk(unsigned id, const std::string& body) {
    return le16(id) + le32((unsigned)body.size() + 6) + body;
}

// One 3DS mesh of the torus, rings `first` to `last` (a face count is 16 bits in 3DS, so the torus
// takes two meshes), with texture coordinates and the material "skin".
std::string benchTorusPart(const char* name, int first, int last) {
    const int rows = last - first + 1;
    std::string vertices = le16(rows * SIDES), uvs = le16(rows * SIDES), faces = le16((rows - 1) * SIDES * 2);
    for (int i = first; i <= last; i++)
        for (int j = 0; j < SIDES; j++) {
            float u = 6.2831853f * i / RINGS, v = 6.2831853f * j / SIDES;
            float r = 2.0f + 0.8f * cosf(v);
            // scene (x, y, z) is the file's (x, -z, y): the torus lies flat, its hole upright
            vertices += lef(r * cosf(u)) + lef(r * sinf(u)) + lef(0.8f * sinf(v));
            uvs += lef(4.0f * i / RINGS) + lef(2.0f * j / SIDES);
        }
    for (int i = 0; i < rows - 1; i++)
        for (int j = 0; j < SIDES; j++) {
            unsigned a = i * SIDES + j, b = i * SIDES + (j + 1) % SIDES;
            unsigned c = (i + 1) * SIDES + (j + 1) % SIDES, d = (i + 1) * SIDES + j;
            faces += le16(a) + le16(d) + le16(c) + le16(0) + le16(a) + le16(c) + le16(b) + le16(0);
        }
    const int faceCount = (rows - 1) * SIDES * 2;
    std::string group = std::string("skin") + '\0' + le16(faceCount);
    for (int f = 0; f < faceCount; f++) group += le16(f);
    std::string mesh = chunk(0x4110, vertices) + chunk(0x4140, uvs) + chunk(0x4120, faces + chunk(0x4130, group));
    return chunk(0x4000, std::string(name) + '\0' + chunk(0x4100, mesh));
}

std::string benchTorus() {
    std::string rgb = {(char)200, (char)160, (char)120};
    std::string material = chunk(0xA000, std::string("skin") + '\0') + chunk(0xA010, chunk(0x0011, "\x20\x20\x20")) +
                           chunk(0xA020, chunk(0x0011, rgb)) + chunk(0xA030, chunk(0x0011, "\x80\x80\x80")) +
                           chunk(0xA040, chunk(0x0030, le16(30))) +
                           chunk(0xA200, chunk(0xA300, std::string("skin.tga") + '\0'));
    std::string editor = chunk(0xAFFF, material) + benchTorusPart("near", 0, RINGS / 2) +
                         benchTorusPart("far", RINGS / 2, RINGS);
    return chunk(0x4D4D, chunk(0x3D3D, editor));
}

// An uncompressed 24-bit TGA, top row first.
std::string benchPicture(int width, int height, void (*pixel)(int x, int y, unsigned char* bgr)) {
    std::string data(18, '\0');
    data[2] = 2;
    data[12] = (char)width;
    data[13] = (char)(width >> 8);
    data[14] = (char)height;
    data[15] = (char)(height >> 8);
    data[16] = 24;
    data[17] = 0x20;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            unsigned char bgr[3];
            pixel(x, y, bgr);
            data.append((const char*)bgr, 3);
        }
    return data;
}

std::string benchKey(const std::vector<float>& values) {
    std::string key;
    for (float v : values) key += std::to_string(v) + " ";
    return key + "\n";
}

// Camera, light 0 and one objectShader per mode, each in its own ten seconds.
std::string benchDemo(const std::string& dir) {
    benchWrite(dir + "/torus.3ds", benchTorus());
    benchWrite(dir + "/skin.tga", benchPicture(64, 64, [](int x, int y, unsigned char* p) {
                   p[0] = (unsigned char)(x * 4);
                   p[1] = (unsigned char)(((x / 8 + y / 8) % 2) * 200);
                   p[2] = (unsigned char)(y * 4);
               }));
    benchWrite(dir + "/ramp.tga", benchPicture(8, 1, [](int x, int, unsigned char* p) {
                   p[0] = p[1] = p[2] = (unsigned char)(60 + x * 25);
               }));
    benchWrite(dir + "/normals.tga", benchPicture(32, 32, [](int x, int, unsigned char* p) {
                   p[0] = 255;
                   p[1] = 128;
                   p[2] = (unsigned char)(128 + 100 * sinf(x * 0.8f));
               }));
    benchWrite(dir + "/camera.spl", benchKey({EYE[0], EYE[1], EYE[2], 0, 0, 0, 0, 0, 0, 60, 0.5f, 50, 0}));
    benchWrite(dir + "/light-colour.spl", benchKey({0, 0, 0, 1, 1, 1, 1, 1, 1}));
    benchWrite(dir + "/light-direction.spl", benchKey({LIGHT[0], LIGHT[1], LIGHT[2]}));
    benchWrite(dir + "/place.spl", benchKey({1, 1, 1, 20, 30, 0, 0, 0, 0}));
    std::string script = "sound 0\ndemo_end 0\ngl_width 640\ngl_height 480\ngl_panoramic 0\n"
                         "[camera]\nstart 0\nend 1000\nlayer 0\nspline camera.spl\n"
                         "[light]\nstart 0\nend 1000\nlayer 1\nparam 0\nspline light-colour.spl\n"
                         "spline light-direction.spl\n";
    for (int k = 0; k < 11; k++) {
        std::string texture = k == 7 ? "texture skin.tga\n" : k == 8 ? "texture ramp.tga\n"
                            : k == 10 ? "texture normals.tga\n" : "";
        std::string layers = "{\nmode " + std::string(MODES[k]) + "\ncolor 1 1 1 1\n" + texture + "}\n";
        benchWrite(dir + "/" + MODES[k] + ".txt", layers);
        script += "[objectShader]\nstart " + std::to_string((k + 1) * SECTION_SPAN) + "\nend " +
                  std::to_string((k + 2) * SECTION_SPAN) + "\nlayer 2\nparam 0\nstring \nstring torus.3ds\n" +
                  "string " + MODES[k] + ".txt\nspline place.spl\n";
    }
    // the loading screen every demo needs, and the font
    benchWrite(dir + "/back.tga", benchPicture(4, 4, [](int, int, unsigned char* p) { p[0] = p[1] = p[2] = 0; }));
    mkdir((dir + "/data").c_str(), 0755);
    mkdir((dir + "/data/fonts").c_str(), 0755);
    benchWrite(dir + "/data/fonts/font.tga",
               benchPicture(128, 128, [](int, int, unsigned char* p) { p[0] = p[1] = p[2] = 255; }));
    script += "[loading]\nstart 1000\nend 1001\nparam 1 1 1 1  0.2 0.1 0.8 0.15\n"
              "param 1 1 1 1  0.19 0.09 0.81 0.16  0.002\nstring back.tga\nstring back.tga\n";
    benchWrite(dir + "/demo.kvs", script);
    return dir;
}

// ---------------------------------------------------------------------------------------------
// The bare frame: the same triangles, lit the same way, from one interleaved buffer object

GLuint bareBuffer = 0;
int bareVertices = 0;
GLfloat bareAmbient[4], bareDiffuse[4], bareSpecular[4], bareShininess;

// The torus as the engine read it: each triangle's corners with their vertex normals.
void bareBuild() {
    const Scene3ds* scene = sceneLoad("torus.3ds");
    std::vector<float> data;
    for (int o = 0; o < scene->objectCount; o++) {
        const SceneObject& object = scene->objects[o];
        for (int f = 0; f < object.faceCount; f++)
            for (int c = 0; c < 3; c++) {
                const SceneVertex& v = object.vertices[object.faces[f].corners[c].vertexIndex];
                data.insert(data.end(), v.position, v.position + 3);
                data.insert(data.end(), v.normal, v.normal + 3);
            }
        bareVertices += object.faceCount * 3;
    }
    const SceneObject& object = scene->objects[0];
    glExt.glGenBuffersARB(1, &bareBuffer);
    glExt.glBindBufferARB(GL_ARRAY_BUFFER_ARB, bareBuffer);
    glExt.glBufferDataARB(GL_ARRAY_BUFFER_ARB, (GLsizeiptrARB)(data.size() * sizeof(float)), data.data(),
                          GL_STATIC_DRAW_ARB);
    glExt.glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    const Material* m = object.faces[0].material;
    for (int i = 0; i < 3; i++) {
        bareAmbient[i] = m->ambient[i];
        bareDiffuse[i] = m->diffuse[i];
        bareSpecular[i] = m->specular[i];
    }
    bareAmbient[3] = bareDiffuse[3] = bareSpecular[3] = 1.0f;
    bareShininess = m->shininess;
}

void bareFrame() {
    glViewport(0, 0, 640, 480);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_TEXTURE_2D);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(60.0, 4.0 / 3.0, 0.5, 50.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    gluLookAt(EYE[0], EYE[1], EYE[2], 0, 0, 0, 0, 1, 0);
    const GLfloat direction[4] = {LIGHT[0], LIGHT[1], LIGHT[2], 0.0f};
    const GLfloat black[4] = {0, 0, 0, 1}, white[4] = {1, 1, 1, 1};
    glLightfv(GL_LIGHT0, GL_POSITION, direction);
    glLightfv(GL_LIGHT0, GL_AMBIENT, black);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
    glLightfv(GL_LIGHT0, GL_SPECULAR, white);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glShadeModel(GL_SMOOTH);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, bareAmbient);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, bareDiffuse);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, bareSpecular);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, bareShininess);
    glRotatef(20, 1, 0, 0);
    glRotatef(30, 0, 1, 0);
    glExt.glBindBufferARB(GL_ARRAY_BUFFER_ARB, bareBuffer);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glVertexPointer(3, GL_FLOAT, 6 * sizeof(float), (const void*)0);
    glNormalPointer(GL_FLOAT, 6 * sizeof(float), (const void*)(3 * sizeof(float)));
    glDrawArrays(GL_TRIANGLES, 0, bareVertices);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glExt.glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    glDisable(GL_LIGHTING);
    glDisable(GL_LIGHT0);
    glFlush();
    SDL_GL_SwapBuffers();
}

// ---------------------------------------------------------------------------------------------
// The engine frame: the timeline held at one time, so that the same sections draw every frame

void engineShow(int mode, int reference) {
    renderReferencePath = reference;
    demoClock.demoTime = (mode + 1) * SECTION_SPAN + 5.0f;
    requeueSections();
}

void engineFrame() {
    renderFrame();
}

void alternate(benchmark::State& state) {
    benchAlternate(state, bareFrame, "bare", engineFrame, "engine");
}

void BM_Shaded(benchmark::State& state) {
    engineShow(4, 0);
    alternate(state);
}

void BM_ShadedReference(benchmark::State& state) {
    engineShow(4, 1);
    alternate(state);
    renderReferencePath = 0;
}

void BM_Mode(benchmark::State& state) {
    engineShow((int)state.range(0), 0);
    state.SetLabel(MODES[state.range(0)]);
    alternate(state);
}

BENCHMARK(BM_Shaded)->Unit(benchmark::kMillisecond)->MinTime(4.0)->Repetitions(3);
BENCHMARK(BM_ShadedReference)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_Mode)->DenseRange(0, 10)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void benchOpenEngine(const std::string& dir) {
    char* engineArgs[] = {(char*)"bench_scene_draw", (char*)"--batch", (char*)dir.c_str(), nullptr};
    parseArguments(3, engineArgs);
    initKernel();
    initEngine();
    bareBuild();
    // the first frames meet the driver's lazy set-up
    for (int mode = 0; mode < 11; mode++) {
        engineShow(mode, 0);
        engineFrame();
    }
    for (int i = 0; i < 5; i++) bareFrame();
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    char dir[] = "/tmp/bench-scene-XXXXXX";
    if (!mkdtemp(dir)) {
        perror("mkdtemp");
        return 1;
    }
    benchOpenEngine(benchDemo(dir));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    shutdownEngine();
    std::string clean = std::string("rm -rf '") + dir + "'";
    if (system(clean.c_str()) != 0) return 1;
    return 0;
}
