// Fuzz target: bytes as a 3DS file through load3ds, then the post-processing of sceneRead (normals,
// tangents, the transparent split) and the checks of scene_fuzz_checks.h. Seeds: a few small files
// of assimp's test models (BSD-3-clause, the ASSIMP Development Team) and files from the scene tests'
// writers.
#include "scene_fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzSceneInput(load3ds, data, size);
    return 0;
}
