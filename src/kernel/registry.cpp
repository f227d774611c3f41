// The section type registry: one row per type, in the fixed order of SectionTypeId.
#include "core/section.h"
#include "kernel/loading.h"
#include "sections/sections.h"

#define NOOP noopHandler
#define NONE SECTION_STATE_NONE
#define MEMORY SECTION_STATE_MEMORY
#define PICTURE SECTION_STATE_PICTURE

// The rows are written once and used twice: a constant copy whose length the compiler counts
// (the extern bound in section.h would silently zero-fill a missing row) and the registry itself.
// Columns: name, preload, load, init, exec, end, state kind.
#define REGISTRY_ROWS {                                                                       \
    {"loading",             NOOP,  loadingLoad,             NOOP,  loadingExec,  loadingEnd, NONE}, \
    {"efxRepeat",           NOOP,  efxRepeatLoad,  efxRepeatInit, efxRepeatExec, efxRepeatEnd, NONE}, \
    {"efxAccum",            NOOP,  efxAccumLoad,            NOOP,  efxAccumExec, NOOP, NONE},       \
    {"efxBlackWhite",       efxBlackWhitePreload, efxBlackWhiteLoad, NOOP, efxBlackWhiteExec, NOOP, NONE}, \
    {"efxBoxBlur",          NOOP,  efxBoxBlurLoad,          NOOP,  efxBoxBlurExec, NOOP, NONE},     \
    {"efxColor",            NOOP,  efxColorLoad,            NOOP,  efxColorExec, NOOP, NONE},       \
    {"efxDeform",           efxDeformPreload, efxDeformLoad, NOOP, efxDeformExec, NOOP, NONE},      \
    {"efxFader",            NOOP,  efxFaderLoad,            NOOP,  efxFaderExec, NOOP, NONE},       \
    {"efxFog",              NOOP,  efxFogLoad,              efxFogInit, NOOP,    efxFogEnd, NONE},  \
    {"efxGlow",             NOOP,  efxGlowLoad,             NOOP,  efxGlowExec,  NOOP, NONE},       \
    {"efxHighPassFilter",   NOOP,  efxHighPassFilterLoad,   NOOP,  efxHighPassFilterExec, NOOP, NONE}, \
    {"efxInverse",          NOOP,  NOOP,                    NOOP,  efxInverseExec, NOOP, NONE},     \
    {"efxMotionBlur",       NOOP,  efxMotionBlurLoad,       efxMotionBlurInit, efxMotionBlurExec, NOOP, PICTURE}, \
    {"efxMotionBlurAccum",  NOOP,  efxMotionBlurAccumLoad,  efxMotionBlurAccumInit, efxMotionBlurAccumExec, NOOP, PICTURE}, \
    {"efxRadialBlur",       NOOP,  efxRadialBlurLoad,       NOOP,  efxRadialBlurExec, NOOP, NONE},  \
    {"efxRadialGlow",       NOOP,  efxRadialGlowLoad,       NOOP,  efxRadialGlowExec, NOOP, NONE},  \
    {"efxRenderMesh",       NOOP,  efxRenderMeshLoad,       NOOP,  efxRenderMeshExec, NOOP, NONE},  \
    {"efxSwirl",            NOOP,  efxSwirlLoad,            NOOP,  efxSwirlExec, NOOP, NONE},       \
    {"efxViewport",         NOOP,  efxViewportLoad,         NOOP,  efxViewportExec, NOOP, NONE},    \
    {"background",          NOOP,  backgroundLoad,          NOOP,  backgroundExec,   NOOP, NONE},   \
    {"camera",              NOOP,  cameraLoad,              NOOP,  cameraExec,   NOOP, MEMORY},       \
    {"image",               NOOP,  imageSectionLoad,        NOOP,  imageSectionExec, NOOP, NONE},   \
    {"image2D",             NOOP,  image2DLoad,             NOOP,  image2DExec,      NOOP, NONE},   \
    {"imageMatrix",         NOOP,  imageMatrixLoad,         NOOP,  imageMatrixExec,  NOOP, NONE},   \
    {"imagePart",           NOOP,  imagePartLoad,           NOOP,  imagePartExec,    NOOP, NONE},   \
    {"light",               NOOP,  lightLoad,               NOOP,  lightExec,    lightEnd, NONE},       \
    {"macroBox",            NOOP,  macroBoxLoad,            NOOP,  macroBoxExec, NOOP, NONE},       \
    {"objectMorph",         NOOP,  objectMorphLoad,         NOOP,  objectMorphExec,  NOOP, NONE},       \
    {"objectShader",        NOOP,  objectShaderLoad,        NOOP,  objectShaderExec, NOOP, NONE},       \
    {"objectMatrix",        NOOP,  objectMatrixLoad,        NOOP,  objectMatrixExec, NOOP, NONE},       \
    {"paintex",             NOOP,  paintexLoad,             paintexInit, paintexExec,  NOOP, MEMORY},\
    {"particleMatrix",      NOOP,  particleMatrixLoad,      NOOP,  particleMatrixExec, NOOP, MEMORY},\
    {"particleObject",      NOOP,  particleObjectLoad,      particleObjectInit, particleObjectExec, NOOP, MEMORY}, \
    {"particleTex",         NOOP,  particleTexLoad,         NOOP,  particleTexExec, NOOP, MEMORY},   \
    {"pathway",             NOOP,  pathwayLoad,             pathwayInit, pathwayExec,  NOOP, MEMORY},\
    {"ray",                 NOOP,  rayLoad,                 rayInit, rayExec,    NOOP, MEMORY},      \
    {"sound",               NOOP,  soundLoad,               soundSectionInit, NOOP, soundSectionEnd, NONE}, \
}

static constexpr SectionType registryRows[] = REGISTRY_ROWS;
static_assert(sizeof(registryRows) / sizeof(registryRows[0]) == SECTION_TYPE_END,
              "one registry row per type id");

SectionType sectionTypes[SECTION_TYPE_COUNT] = REGISTRY_ROWS;
