// The section type registry: one row per type, in the fixed order of SectionTypeId.
#include "core/section.h"
#include "kernel/loading.h"
#include "sections/sections.h"

#define NOOP noopHandler

// The rows are written once and used twice: a constant copy whose length the compiler counts
// (the extern bound in section.h would silently zero-fill a missing row) and the registry itself.
// Columns: name, preload, load, init, exec, end.
#define REGISTRY_ROWS {                                                                       \
    {"loading",             NOOP,  loadingLoad,             NOOP,  loadingExec,  loadingEnd}, \
    {"efxRepeat",           NOOP,  efxRepeatLoad,  efxRepeatInit, efxRepeatExec, efxRepeatEnd}, \
    {"efxAccum",            NOOP,  efxAccumLoad,            NOOP,  efxAccumExec, NOOP},       \
    {"efxBlackWhite",       efxBlackWhitePreload, efxBlackWhiteLoad, NOOP, efxBlackWhiteExec, NOOP}, \
    {"efxBoxBlur",          NOOP,  efxBoxBlurLoad,          NOOP,  efxBoxBlurExec, NOOP},     \
    {"efxColor",            NOOP,  efxColorLoad,            NOOP,  efxColorExec, NOOP},       \
    {"efxDeform",           efxDeformPreload, efxDeformLoad, NOOP, efxDeformExec, NOOP},      \
    {"efxFader",            NOOP,  efxFaderLoad,            NOOP,  efxFaderExec, NOOP},       \
    {"efxFog",              NOOP,  efxFogLoad,              efxFogInit, NOOP,    efxFogEnd},  \
    {"efxGlow",             NOOP,  efxGlowLoad,             NOOP,  efxGlowExec,  NOOP},       \
    {"efxHighPassFilter",   NOOP,  efxHighPassFilterLoad,   NOOP,  efxHighPassFilterExec, NOOP}, \
    {"efxInverse",          NOOP,  NOOP,                    NOOP,  efxInverseExec, NOOP},     \
    {"efxMotionBlur",       NOOP,  efxMotionBlurLoad,       efxMotionBlurInit, efxMotionBlurExec, NOOP}, \
    {"efxMotionBlurAccum",  NOOP,  efxMotionBlurAccumLoad,  efxMotionBlurAccumInit, efxMotionBlurAccumExec, NOOP}, \
    {"efxRadialBlur",       NOOP,  efxRadialBlurLoad,       NOOP,  efxRadialBlurExec, NOOP},  \
    {"efxRadialGlow",       NOOP,  efxRadialGlowLoad,       NOOP,  efxRadialGlowExec, NOOP},  \
    {"efxRenderMesh",       NOOP,  efxRenderMeshLoad,       NOOP,  efxRenderMeshExec, NOOP},  \
    {"efxSwirl",            NOOP,  efxSwirlLoad,            NOOP,  efxSwirlExec, NOOP},       \
    {"efxViewport",         NOOP,  efxViewportLoad,         NOOP,  efxViewportExec, NOOP},    \
    {"background",          NOOP,  backgroundLoad,          NOOP,  backgroundExec,   NOOP},   \
    {"camera",              NOOP,  cameraLoad,              NOOP,  cameraExec,   NOOP},       \
    {"image",               NOOP,  imageSectionLoad,        NOOP,  imageSectionExec, NOOP},   \
    {"image2D",             NOOP,  image2DLoad,             NOOP,  image2DExec,      NOOP},   \
    {"imageMatrix",         NOOP,  imageMatrixLoad,         NOOP,  imageMatrixExec,  NOOP},   \
    {"imagePart",           NOOP,  imagePartLoad,           NOOP,  imagePartExec,    NOOP},   \
    {"light",               NOOP,  lightLoad,               NOOP,  lightExec,    lightEnd},       \
    {"macroBox",            NOOP,  macroBoxLoad,            NOOP,  macroBoxExec, NOOP},       \
    {"objectMorph",         NOOP,  objectMorphLoad,         NOOP,  objectMorphExec,  NOOP},       \
    {"objectShader",        NOOP,  objectShaderLoad,        NOOP,  objectShaderExec, NOOP},       \
    {"objectMatrix",        NOOP,  objectMatrixLoad,        NOOP,  objectMatrixExec, NOOP},       \
    {"paintex",             NOOP,  paintexLoad,             paintexInit, paintexExec,  NOOP},\
    {"particleMatrix",      NOOP,  particleMatrixLoad,      NOOP,  particleMatrixExec, NOOP},\
    {"particleObject",      NOOP,  particleObjectLoad,      particleObjectInit, particleObjectExec, NOOP}, \
    {"particleTex",         NOOP,  particleTexLoad,         NOOP,  particleTexExec, NOOP},   \
    {"pathway",             NOOP,  pathwayLoad,             pathwayInit, pathwayExec,  NOOP},\
    {"ray",                 NOOP,  rayLoad,                 rayInit, rayExec,    NOOP},      \
    {"sound",               NOOP,  soundLoad,               soundSectionInit, NOOP, soundSectionEnd}, \
}

static constexpr SectionType registryRows[] = REGISTRY_ROWS;
static_assert(sizeof(registryRows) / sizeof(registryRows[0]) == SECTION_TYPE_END,
              "one registry row per type id");

SectionType sectionTypes[SECTION_TYPE_COUNT] = REGISTRY_ROWS;
