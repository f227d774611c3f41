// What the 3D frame tests share: small models written at test time, where the camera puts a
// point on the screen, and the scripts of camera, light and object sections.
#pragma once

#include <string>
#include <vector>

#include "e2e_support.h"

// An LWO2 cube of eight points and six quads facing out, centred on (cx, cy, cz), with one
// surface "grey": base colour (1, 1, 1), so ambient 1, and diffuse `diffuse` (specular 0).
std::string lwoCube(float half, float cx = 0, float cy = 0, float cz = 0, float diffuse = 0.5f);

// A 3DS box of 24 vertices (four per side, so every side has its own normals) and 12 triangles
// facing out, centred on the origin; each side maps the whole texture, (0, 0) at its top left as
// seen from outside. Material "skin" with diffuse `rgb` (0-255), transparency 0, map `map` ("" none).
std::string box3ds(float half, const std::string& map = "", int red = 179, int green = 179, int blue = 179);

// A 3DS square in the plane z = `z` facing +z, from (-half, -half) to (half, half), of two
// triangles, with its own material (diffuse rgb, transparency) and the whole texture mapped.
std::string square3dsObject(const std::string& name, float half, float z, const std::string& material);
std::string material3dsColour(const std::string& name, int red, int green, int blue, float transparency,
                              const std::string& map = "");

// The camera of a frame: look-at, roll, perspective.
struct View {
    float eye[3] = {0, 0, 0};
    float target[3] = {0, 0, -100};
    float roll = 0;
    float fov = 90;
    float aspect = 4.0f / 3.0f;
    float near = 0.1f;
    float far = 500;
    int width = 160;
    int height = 120;
};

// Where a point in world coordinates lands: x from the left edge, y from the top edge, in pixels
// (pixel (i, j) covers [i, i + 1) x [j, j + 1)).
void projectPoint(const View& view, const float* point, float* x, float* y);

// A camera spline key of `channels` numbers (12, 13 or more): the view's eye, angles 0, target,
// fov, clip, roll, then zeros.
std::string cameraKey(const View& view, int channels = 13);

// "[type]" with start, end, layer and the lines that follow.
std::string sectionSpan(const std::string& type, float start, float end, int layer, const std::string& lines);

// An objectShader section drawing `model` (a path) with the layer script `layers` (a path),
// placed by the spline files in `splines`.
std::string objectShaderSection(float start, float end, int layer, const std::string& model,
                                const std::string& layers, const std::vector<std::string>& splines = {});

// A placement spline key: scale, rotations in degrees, translation.
std::string placeKey(float scale, float rx, float ry, float rz, float tx, float ty, float tz);

// Counts the pixels of `frame` within the rectangle [x0, x1) x [y0, y1) for which `test` holds.
int countPixels(const Picture& frame, int x0, int y0, int x1, int y1, bool (*test)(const uint8_t*));

bool isBlack(const uint8_t* rgb);

// A view from above, right and in front onto the whole of a scene read from `path`, with the clip planes around it;
// false when the reader refuses the file or it has no vertices.
bool viewOfScene(const std::string& path, View* view);

// A section over frame k of a recording at 8 frames a second runs in frame k only.
std::string frameSpanSection(const std::string& type, int k, int layer, const std::string& lines);

// An objectShader section on layer 2 in frame k.
std::string shaderInFrame(int k, const std::string& model, const std::string& layers,
                          const std::vector<std::string>& splines = {});

// A data directory and a recording of it.
struct SceneRun {
    static const int WIDTH = 160, HEIGHT = 120;
    TempDir dir;
    RunResult result;
    std::vector<Picture> frames;

    void write(const std::string& relative, const std::string& content) { dir.write(relative, content); }

    // The script lines of a recording of `count` frames at 8 a second in a 160 x 120 window.
    static std::string settings(int count);

    // Records `count` frames with the sections of `sections`.
    void run(int count, const std::string& sections, const std::string& extra = "");
};

// The screen rectangle of the front face of an axis-aligned cube seen straight on.
struct Rect {
    float x0, y0, x1, y1;
};
Rect frontFace(const View& view, float half, float cx, float cy, float cz);

// 1 when the pixel's centre lies inside the rectangle by more than `margin`, -1 when outside by
// more, 0 near its edge.
int where(const Rect& r, int x, int y, float margin = 0.5f);

// Each channel within `tolerance` of (r, g, b).
bool near(const uint8_t* rgb, int r, int g, int b, int tolerance = 2);

bool isLit(const uint8_t* rgb);  // not black

// A 64 x 64 picture of four quadrants: red top left, green top right, blue and yellow below.
void writeQuadrantPicture(const std::string& path);
