// Models, projections and section scripts for the 3D frame tests.
#include "scene_view.h"

#include <math.h>
#include <stdlib.h>
#include <stdio.h>

#include "scene/scene.h"
#include "scene_builders.h"

std::string lwoCube(float half, float cx, float cy, float cz, float diffuse) {
    std::vector<std::vector<float>> points;
    // Bits 0, 1 and 2 of i choose the sign on x, y and z: i = 5 (binary 101) gives (cx+half,
    // cy-half, cz+half).
    for (int i = 0; i < 8; i++)
        points.push_back({cx + (i & 1 ? half : -half), cy + (i & 2 ? half : -half), cz + (i & 4 ? half : -half)});
    // counter-clockwise seen from outside
    const std::vector<std::vector<uint32_t>> quads = {
        {4, 5, 7, 6},  // +z
        {1, 0, 2, 3},  // -z
        {5, 1, 3, 7},  // +x
        {0, 4, 6, 2},  // -x
        {6, 7, 3, 2},  // +y
        {0, 1, 5, 4},  // -y
    };
    std::vector<std::pair<uint32_t, uint32_t>> tagged;
    // All six polygons get tag 0, which is the only name in the TAGS chunk, "grey".
    for (uint32_t f = 0; f < 6; f++) tagged.push_back({f, 0});
    // COLR is white and DIFF is the given diffuse level; each is followed by a vx(0) envelope
    // index.
    std::string surface = subChunk("COLR", bef(1) + bef(1) + bef(1) + vx(0)) + subChunk("DIFF", bef(diffuse) + vx(0));
    return fileLwo2(tags({"grey"}) + layr() + pnts(points) + pols(quads) + ptag(tagged) + surf("grey", surface));
}

// Scene coordinates (y up) as a 3DS file holds them (z up): (x, -z, y).
static std::vector<float> fileCoordinates(float x, float y, float z) {
    // For example, scene point (1, 2, 3) is written as (1, -3, 2).
    return {x, -z, y};
}

std::string material3dsColour(const std::string& name, int red, int green, int blue, float transparency,
                              const std::string& map) {
    // Each component is truncated to one byte and forms the three-byte body of a 0x0011 colour
    // chunk.
    std::string rgb = std::string{(char)red, (char)green, (char)blue};
    return material3ds(name, transparency, map, chunk3ds(0xA020, chunk3ds(0x0011, rgb)));
}

std::string box3ds(float half, const std::string& map, int red, int green, int blue) {
    // each side: its outward axis, and the directions of u and of v (down the picture) seen from outside
    struct Side {
        float n[3], u[3], v[3];
    } sides[6] = {
        {{0, 0, 1}, {1, 0, 0}, {0, -1, 0}},  {{0, 0, -1}, {-1, 0, 0}, {0, -1, 0}},
        {{1, 0, 0}, {0, 0, -1}, {0, -1, 0}}, {{-1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
        {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},   {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}},
    };
    std::vector<std::vector<float>> positions, uvs;
    std::vector<Tri> faces;
    for (int s = 0; s < 6; s++) {
        const Side& side = sides[s];
        const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};  // (u, v)
        for (const auto& c : corners) {
            float p[3];
            for (int i = 0; i < 3; i++)
                p[i] = half * (side.n[i] + (2 * c[0] - 1) * side.u[i] + (2 * c[1] - 1) * side.v[i]);
            positions.push_back(fileCoordinates(p[0], p[1], p[2]));
            // The uvs are stored as drawn; texcoords3ds turns v into 1 - v when writing.
            uvs.push_back({c[0], c[1]});
        }
        // Each side has four vertices of its own and does not share corners, so each side keeps
        // its own uvs; side s starts at vertex 4s.
        uint16_t b = (uint16_t)(s * 4);
        // u right and v down make (0,0) (1,0) (1,1) clockwise from outside: reverse it
        faces.push_back({b, (uint16_t)(b + 3), (uint16_t)(b + 2)});
        faces.push_back({b, (uint16_t)(b + 2), (uint16_t)(b + 1)});
    }
    std::vector<uint16_t> all;
    // All 12 triangles (two per side) go into the single "skin" group.
    for (uint16_t f = 0; f < 12; f++) all.push_back(f);
    std::string mesh = vertices3ds(positions) + faces3ds(faces, group3ds("skin", all)) + texcoords3ds(uvs);
    return file3ds(material3dsColour("skin", red, green, blue, 0, map) + object3ds("box", mesh));
}

std::string square3dsObject(const std::string& name, float half, float z, const std::string& material) {
    // The corners go top-left, top-right, bottom-right, bottom-left as seen from +z in scene
    // coordinates, at the same order as the uvs below.
    std::vector<std::vector<float>> positions = {fileCoordinates(-half, half, z), fileCoordinates(half, half, z),
                                                 fileCoordinates(half, -half, z), fileCoordinates(-half, -half, z)};
    std::vector<std::vector<float>> uvs = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // Vertices 0, 3, 2 run top-left, bottom-left, bottom-right, which is counter-clockwise seen
    // from +z.
    std::vector<Tri> faces = {{0, 3, 2}, {0, 2, 1}};
    return object3ds(name, vertices3ds(positions) + faces3ds(faces, group3ds(material, {0, 1})) + texcoords3ds(uvs));
}

static void normalize(float* v) {
    float length = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (int i = 0; i < 3; i++) v[i] /= length;
}

static void cross(const float* a, const float* b, float* out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

void projectPoint(const View& view, const float* point, float* x, float* y) {
    float f[3], s[3], u[3], d[3];
    const float up[3] = {0, 1, 0};
    for (int i = 0; i < 3; i++) {
        f[i] = view.target[i] - view.eye[i];
        d[i] = point[i] - view.eye[i];
    }
    normalize(f);
    // The right vector is forward crossed with a fixed y-up axis, and true up is right crossed
    // with forward. A view looking straight along y gives a zero vector here.
    cross(f, up, s);
    normalize(s);
    cross(s, f, u);
    float ex = s[0] * d[0] + s[1] * d[1] + s[2] * d[2];
    float ey = u[0] * d[0] + u[1] * d[1] + u[2] * d[2];
    // These are eye-space coordinates with the camera looking along -z, so points in front have a
    // negative ez.
    float ez = -(f[0] * d[0] + f[1] * d[1] + f[2] * d[2]);
    // the roll turns the picture by -roll degrees about the view axis
    float r = -view.roll * (float)M_PI / 180.0f;
    float rx = ex * cosf(r) - ey * sinf(r);
    float ry = ex * sinf(r) + ey * cosf(r);
    // fov is the vertical angle in degrees, and focal = 1/tan(fov/2), so a 90° fov gives focal 1.
    float focal = 1.0f / tanf(view.fov * (float)M_PI / 360.0f);
    float nx = focal / view.aspect * rx / -ez;
    float ny = focal * ry / -ez;
    *x = (nx + 1.0f) * 0.5f * (float)view.width;
    *y = (float)view.height - (ny + 1.0f) * 0.5f * (float)view.height;
}

std::string cameraKey(const View& view, int channels) {
    // Slots 3-5 and 13-15 are always zero. `channels` takes a prefix, so 3 channels with eye
    // (0,0,5) gives "0 0 5".
    float values[16] = {view.eye[0], view.eye[1], view.eye[2], 0, 0, 0, view.target[0], view.target[1],
                        view.target[2], view.fov, view.near, view.far, view.roll, 0, 0, 0};
    std::string key;
    for (int i = 0; i < channels; i++) {
        char number[32];
        snprintf(number, sizeof number, "%s%g", i ? " " : "", values[i]);
        key += number;
    }
    return key + "\n";
}

std::string sectionSpan(const std::string& type, float start, float end, int layer, const std::string& lines) {
    char span[96];
    snprintf(span, sizeof span, "start %g\nend %g\nlayer %d\n", start, end, layer);
    return "[" + type + "]\n" + span + lines;
}

std::string objectShaderSection(float start, float end, int layer, const std::string& model, const std::string& layers,
                                const std::vector<std::string>& splines) {
    size_t slash = model.rfind('/');
    // "models/cube.lwo" gives dir "models/" and file "cube.lwo"; without a slash, dir is empty.
    std::string dir = slash == std::string::npos ? "" : model.substr(0, slash + 1);
    std::string file = slash == std::string::npos ? model : model.substr(slash + 1);
    std::string lines = "param 0\nstring " + dir + "\nstring " + file + "\nstring " + layers + "\n";
    for (const std::string& spline : splines) lines += "spline " + spline + "\n";
    return sectionSpan("objectShader", start, end, layer, lines);
}

std::string placeKey(float scale, float rx, float ry, float rz, float tx, float ty, float tz) {
    char key[160];
    // The one scale is repeated for x, y and z.
    snprintf(key, sizeof key, "%g %g %g %g %g %g %g %g %g\n", scale, scale, scale, rx, ry, rz, tx, ty, tz);
    return key;
}

int countPixels(const Picture& frame, int x0, int y0, int x1, int y1, bool (*test)(const uint8_t*)) {
    int count = 0;
    // The range is clamped to the frame; x1 and y1 are exclusive.
    for (int y = y0 < 0 ? 0 : y0; y < y1 && y < frame.height; y++)
        for (int x = x0 < 0 ? 0 : x0; x < x1 && x < frame.width; x++)
            if (test(frame.at(x, y))) count++;
    return count;
}

bool isBlack(const uint8_t* rgb) {
    return rgb[0] < 8 && rgb[1] < 8 && rgb[2] < 8;
}

bool viewOfScene(const std::string& path, View* view) {
    Scene3ds* scene = sceneRead(path.c_str());
    if (!scene) return false;
    float low[3] = {1e30f, 1e30f, 1e30f}, high[3] = {-1e30f, -1e30f, -1e30f};
    int vertices = 0;
    for (int o = 0; o < scene->objectCount; o++)
        for (int k = 0; k < scene->objects[o].vertexCount; k++, vertices++)
            for (int i = 0; i < 3; i++) {
                low[i] = fminf(low[i], scene->objects[o].vertices[k].position[i]);
                high[i] = fmaxf(high[i], scene->objects[o].vertices[k].position[i]);
            }
    sceneFree(scene);
    // The scene is freed first, so nothing leaks when it has no vertices and false is returned.
    if (vertices == 0) return false;
    float radius = 0;
    for (int i = 0; i < 3; i++) {
        view->target[i] = (low[i] + high[i]) * 0.5f;
        radius = fmaxf(radius, (high[i] - low[i]) * 0.5f);
    }
    // The radius is the largest half-extent times 1.8. A box of zero size (all vertices at one
    // point) gets radius 1.
    radius = radius > 0 ? radius * 1.8f : 1;
    // from a slant, so that a flat model in any axis plane shows its face
    const float slant[3] = {0.45f, 0.55f, 0.70f};
    for (int i = 0; i < 3; i++) view->eye[i] = view->target[i] + 2.2f * radius * slant[i];
    view->fov = 60;
    // near and far scale with the radius, so models of any size keep the same depth range relative
    // to their size.
    view->near = radius * 0.05f;
    view->far = radius * 10;
    return true;
}

std::string frameSpanSection(const std::string& type, int k, int layer, const std::string& lines) {
    // Frame k is centred on k × 0.125 with a half-width of 0.0625: k = 2 spans 0.1875 to 0.3125,
    // and k = 0 starts at 0 because -0.0625 is clamped.
    float start = k * 0.125f - 0.0625f;
    return sectionSpan(type, start < 0 ? 0 : start, k * 0.125f + 0.0625f, layer, lines);
}

std::string shaderInFrame(int k, const std::string& model, const std::string& layers,
                          const std::vector<std::string>& splines) {
    float start = k * 0.125f - 0.0625f;
    // The same span as frameSpanSection, with the layer fixed at 2.
    return objectShaderSection(start < 0 ? 0 : start, k * 0.125f + 0.0625f, 2, model, layers, splines);
}

std::string SceneRun::settings(int count) {
    // The first argument is where the last frame's span ends: for count 4 it is 3 × 0.125 + 0.0625
    // = 0.4375.
    return recordingScript((count - 1) * 0.125f + 0.0625f, 8, WIDTH, HEIGHT) + "gl_panoramic 0\n";
}

void SceneRun::run(int count, const std::string& sections, const std::string& extra) {
    // The settings come first, then `extra`, then the sections.
    result = runDemo(dir.path, settings(count) + extra + sections);
    frames = readRecordedFrames(dir.path);
}

Rect frontFace(const View& view, float half, float cx, float cy, float cz) {
    // a is the top-left corner of the +z face and b its bottom-right. `where` expects x0 < x1 and
    // y0 < y1, which holds when the view faces that side upright.
    float a[3] = {cx - half, cy + half, cz + half};
    float b[3] = {cx + half, cy - half, cz + half};
    Rect r;
    projectPoint(view, a, &r.x0, &r.y0);
    projectPoint(view, b, &r.x1, &r.y1);
    return r;
}

int where(const Rect& r, int x, int y, float margin) {
    float px = x + 0.5f, py = y + 0.5f;
    // The test uses the pixel centre. Margin 2 with x0 = 10: pixel 12 (centre 12.5) is inside,
    // while pixel 11 (centre 11.5) falls in the band and gives 0.
    if (px > r.x0 + margin && px < r.x1 - margin && py > r.y0 + margin && py < r.y1 - margin) return 1;
    if (px < r.x0 - margin || px > r.x1 + margin || py < r.y0 - margin || py > r.y1 + margin) return -1;
    return 0;
}

bool near(const uint8_t* rgb, int r, int g, int b, int tolerance) {
    // Each channel is checked separately; a pixel fails if any one of them is off by more than the
    // tolerance.
    return abs(rgb[0] - r) <= tolerance && abs(rgb[1] - g) <= tolerance && abs(rgb[2] - b) <= tolerance;
}

bool isLit(const uint8_t* rgb) {
    return !isBlack(rgb);
}

void writeQuadrantPicture(const std::string& path) {
    writeTgaPicture(path, 64, 64, [](int x, int y) {
        // Rows below 32 hold red then green, the other rows blue then yellow, split at column 32.
        if (y < 32) return x < 32 ? Rgba{255, 0, 0, 255} : Rgba{0, 255, 0, 255};
        return x < 32 ? Rgba{0, 0, 255, 255} : Rgba{255, 255, 0, 255};
    });
}

