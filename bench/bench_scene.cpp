// Reading a large model: sceneRead (the file read through the file layer, the reader, normals,
// tangent frames and the transparent split) against assimp's ReadFile with
// aiProcess_GenSmoothNormals | aiProcess_CalcTangentSpace on the same file, timed in turn within
// each iteration (processor time), so that both meet the same load. Two models, written by the
// bench into a scratch directory before any timing:
// - 3DS: 100,352 triangles in four objects (wavy grids of 112 x 112 quads, 12,769 vertices each),
//   five materials with texture maps, one of them transparent, material groups and texture
//   coordinates on every vertex; the aim is a ratio (ours / assimp's) of at most 0.06;
// - LWO2: 100,352 quads in two layers (grids of 224 x 224, 50,625 points each), four surfaces with
//   image blocks and still clips, polygon tags, a VMAP on every point and a VMAD on the seam
//   polygons; the aim is a ratio of at most 0.1.
// Printed at the end: the medians over the repetitions of both times and of the ratio.
#include <benchmark/benchmark.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "scene/scene.h"
#include "scene_builders.h"

namespace {

const int GRID_3DS = 112;  // quads per side of each 3DS object
const int OBJECTS_3DS = 4;
const int GRID_LWO2 = 224;  // quads per side of each LWO2 layer
const int LAYERS_LWO2 = 2;
const char* const MATERIALS[] = {"bark", "leaf", "stone", "metal"};

double processSeconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

// A height field over the grid, so that normals and tangent frames differ from vertex to vertex.
float waveHeight(int x, int y, int seed) {
    return 0.3f * sinf(0.21f * (float)x + (float)seed) * cosf(0.17f * (float)y - 0.5f * (float)seed);
}

std::string model3ds() {
    std::string body;
    for (int m = 0; m < 4; m++) {
        std::string name = MATERIALS[m];
        std::string colour = chunk3ds(0xA020, chunk3ds(0x0011, std::string{(char)(60 * m), (char)100, (char)(200 - 40 * m)}));
        body += material3ds(name, 0, name + ".tga", colour);
    }
    body += material3ds("glass", 0.4f, "glass.tga");
    const int side = GRID_3DS + 1;
    for (int o = 0; o < OBJECTS_3DS; o++) {
        std::vector<std::vector<float>> positions, uvs;
        for (int y = 0; y < side; y++)
            for (int x = 0; x < side; x++) {
                positions.push_back({(float)x + 120.0f * (float)o, (float)y, waveHeight(x, y, o)});
                uvs.push_back({(float)x / GRID_3DS, (float)y / GRID_3DS});
            }
        std::vector<Tri> faces;
        for (int y = 0; y < GRID_3DS; y++)
            for (int x = 0; x < GRID_3DS; x++) {
                uint16_t a = (uint16_t)(y * side + x), b = (uint16_t)(a + 1), c = (uint16_t)(a + side), d = (uint16_t)(c + 1);
                faces.push_back({a, b, d});
                faces.push_back({a, d, c});
            }
        // two materials per object in halves, and a strip of glass in the last object
        std::vector<uint16_t> first, second, glass;
        for (size_t f = 0; f < faces.size(); f++) {
            if (o == OBJECTS_3DS - 1 && f % 16 == 0) glass.push_back((uint16_t)f);
            else (f < faces.size() / 2 ? first : second).push_back((uint16_t)f);
        }
        std::string groups = group3ds(MATERIALS[o % 4], first) + group3ds(MATERIALS[(o + 1) % 4], second);
        if (!glass.empty()) groups += group3ds("glass", glass);
        body += object3ds("grid" + std::to_string(o), vertices3ds(positions) + faces3ds(faces, groups) + texcoords3ds(uvs));
    }
    return file3ds(body);
}

std::string modelLwo2() {
    std::string chunks = tags({MATERIALS[0], MATERIALS[1], MATERIALS[2], MATERIALS[3]});
    for (int m = 0; m < 4; m++) {
        std::string name = MATERIALS[m];
        chunks += clipStill((uint32_t)m + 1, "images/" + name + ".tga");
        std::string block = subChunk("IMAP", s0("\x80") + subChunk("CHAN", "COLR")) + subChunk("IMAG", vx((uint32_t)m + 1));
        chunks += surf(name, subChunk("COLR", bef(0.2f * (float)m) + bef(0.5f) + bef(0.8f) + be16(0)) +
                                 subChunk("DIFF", bef(0.9f) + be16(0)) + subChunk("BLOK", block));
    }
    const int side = GRID_LWO2 + 1;
    for (int l = 0; l < LAYERS_LWO2; l++) {
        std::vector<std::vector<float>> points;
        std::vector<UvMapEntry> perPoint, perPolygon;
        for (int y = 0; y < side; y++)
            for (int x = 0; x < side; x++) {
                points.push_back({(float)x + 240.0f * (float)l, waveHeight(x, y, l), (float)y});
                perPoint.push_back({(uint32_t)(y * side + x), 0, (float)x / GRID_LWO2, (float)y / GRID_LWO2});
            }
        std::vector<std::vector<uint32_t>> polygons;
        std::vector<std::pair<uint32_t, uint32_t>> polygonTags;
        for (int y = 0; y < GRID_LWO2; y++)
            for (int x = 0; x < GRID_LWO2; x++) {
                uint32_t a = (uint32_t)(y * side + x), polygon = (uint32_t)polygons.size();
                polygons.push_back({a, a + (uint32_t)side, a + (uint32_t)side + 1, a + 1});
                polygonTags.push_back({polygon, (uint32_t)((x / 56 + l) % 4)});
                // the seam: the last column wraps round to u = 0 on its far side
                if (x == GRID_LWO2 - 1) {
                    perPolygon.push_back({a + (uint32_t)side + 1, polygon, 0.0f, (float)(y + 1) / GRID_LWO2});
                    perPolygon.push_back({a + 1, polygon, 0.0f, (float)y / GRID_LWO2});
                }
            }
        chunks += layr() + pnts(points) + pols(polygons) + ptag(polygonTags) + vmap("uv", perPoint) + vmad("uv", perPolygon);
    }
    return fileLwo2(chunks);
}

std::string modelPaths[2];  // 3DS, LWO2
const char* const MODEL_NAMES[2] = {"3DS, 100,352 triangles", "LWO2, 100,352 quads with a VMAP and a VMAD"};

size_t ourFaceCount(const Scene3ds* scene) {
    size_t count = 0;
    for (int o = 0; o < scene->objectCount; o++)
        count += (size_t)scene->objects[o].faceCount + (size_t)scene->objects[o].transparentFaceCount;
    return count;
}

size_t assimpFaceCount(const aiScene* scene) {
    size_t count = 0;
    for (unsigned m = 0; m < scene->mNumMeshes; m++) count += scene->mMeshes[m]->mNumFaces;
    return count;
}

const unsigned ASSIMP_FLAGS = aiProcess_GenSmoothNormals | aiProcess_CalcTangentSpace;

void BM_SceneReadAgainstAssimp(benchmark::State& state) {
    const std::string& path = modelPaths[state.range(0)];
    Assimp::Importer importer;
    double ours = 0.0, theirs = 0.0;
    size_t oursFaces = 0, theirFaces = 0;
    bool oursFirst = true;
    for (auto _ : state) {
        // the order alternates, so that neither always runs on the other's warm caches
        for (int turn = 0; turn < 2; turn++) {
            if ((turn == 0) == oursFirst) {
                double start = processSeconds();
                Scene3ds* scene = sceneRead(path.c_str());
                ours += processSeconds() - start;
                if (!scene) {
                    state.SkipWithError("sceneRead refused the model");
                    return;
                }
                oursFaces = ourFaceCount(scene);
                sceneFree(scene);
            } else {
                double start = processSeconds();
                const aiScene* scene = importer.ReadFile(path, ASSIMP_FLAGS);
                theirs += processSeconds() - start;
                if (!scene) {
                    state.SkipWithError(importer.GetErrorString());
                    return;
                }
                theirFaces = assimpFaceCount(scene);
                importer.FreeScene();
            }
        }
        oursFirst = !oursFirst;
    }
    if (oursFaces != theirFaces) state.SkipWithError("the readers disagree on the number of faces");
    double n = (double)state.iterations();
    state.counters["ours_ms"] = ours / n * 1e3;
    state.counters["assimp_ms"] = theirs / n * 1e3;
    state.counters["ratio"] = ours / theirs;
    state.counters["faces"] = (double)oursFaces;
}

BENCHMARK(BM_SceneReadAgainstAssimp)->Arg(0)->Arg(1)->ArgName("lwo2")->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Collects every counter of every repetition, for the medians printed at the end.
class CounterKeeper : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, std::map<std::string, std::vector<double>>> counters;  // benchmark, counter
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            for (const auto& counter : run.counters)
                counters[run.benchmark_name()][counter.first].push_back(counter.second.value);
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    char scratch[] = "/tmp/orvanel-bench-scene-XXXXXX";
    if (!mkdtemp(scratch)) return 1;
    modelPaths[0] = std::string(scratch) + "/grids.3ds";
    modelPaths[1] = std::string(scratch) + "/grids.lwo";
    std::ofstream(modelPaths[0], std::ios::binary) << model3ds();
    std::ofstream(modelPaths[1], std::ios::binary) << modelLwo2();
    // seven repetitions unless asked otherwise; the medians are printed
    std::vector<char*> args(argv, argv + argc);
    char repetitions[] = "--benchmark_repetitions=7";
    bool repeated = false;
    for (char* arg : args) repeated = repeated || strncmp(arg, "--benchmark_repetitions", 23) == 0;
    if (!repeated) args.insert(args.begin() + 1, repetitions);
    int count = (int)args.size();
    benchmark::Initialize(&count, args.data());
    CounterKeeper keeper;
    benchmark::RunSpecifiedBenchmarks(&keeper);
    benchmark::Shutdown();

    printf("\nsceneRead against assimp ReadFile (smooth normals, tangent space), processor time, median of the "
           "repetitions:\n");
    const double aims[2] = {0.06, 0.1};
    for (int kind = 0; kind < 2; kind++) {
        // the name goes on with the settings of the run ("/min_time:...")
        std::string name = "BM_SceneReadAgainstAssimp/lwo2:" + std::to_string(kind);
        auto found = keeper.counters.begin();
        while (found != keeper.counters.end() && found->first.compare(0, name.size(), name) != 0) found++;
        if (found == keeper.counters.end()) continue;
        printf("  %-44s ours %8.2f ms, assimp %8.2f ms, ratio %.3f (aim at most %.2f)\n", MODEL_NAMES[kind],
               median(found->second["ours_ms"]), median(found->second["assimp_ms"]), median(found->second["ratio"]),
               aims[kind]);
    }
    for (const std::string& path : modelPaths) unlink(path.c_str());
    rmdir(scratch);
    return 0;
}
