// The section type registry: one row per type, in the fixed order of SectionTypeId.
#include "core/section.h"
#include "kernel/loading.h"
#include "sections/sections.h"

#define NOOP noopHandler
#define NONE SECTION_STATE_NONE
#define MEMORY SECTION_STATE_MEMORY
#define PICTURE SECTION_STATE_PICTURE
#define DRAWS sectionCopiesNone
#define COPY1 sectionCopiesOne
#define WINDOW sectionCopiesWindow

// The rows are written once and used twice: a constant copy whose length the compiler counts
// (the extern bound in section.h would silently zero-fill a missing row) and the registry itself.
// Columns: name, preload, load, init, exec, end, state kind, step, frame copies. docs/sections.md
// says why each type has its kind; a type of the memory kind has a step that advances its state
// without drawing. The copies count every copyFrameToTexture of an exec, also those made through
// blurScreen and brightPass; efxRepeat counts those of the type it repeats.
#define REGISTRY_ROWS {                                                                       \
    {"loading",             NOOP,  loadingLoad,             NOOP,  loadingExec,  loadingEnd, NONE, NOOP, DRAWS}, \
    {"efxRepeat",           NOOP,  efxRepeatLoad,  efxRepeatInit, efxRepeatExec, efxRepeatEnd, MEMORY, efxRepeatStep, efxRepeatCopies}, \
    {"efxAccum",            NOOP,  efxAccumLoad,            NOOP,  efxAccumExec, NOOP, NONE, NOOP, COPY1},       \
    {"efxBlackWhite",       efxBlackWhitePreload, efxBlackWhiteLoad, NOOP, efxBlackWhiteExec, NOOP, NONE, NOOP, COPY1}, \
    {"efxBoxBlur",          NOOP,  efxBoxBlurLoad,          NOOP,  efxBoxBlurExec, NOOP, NONE, NOOP, efxBoxBlurCopies},     \
    {"efxColor",            NOOP,  efxColorLoad,            NOOP,  efxColorExec, NOOP, NONE, NOOP, DRAWS},       \
    {"efxDeform",           efxDeformPreload, efxDeformLoad, NOOP, efxDeformExec, NOOP, MEMORY, efxDeformStep, COPY1},      \
    {"efxFader",            NOOP,  efxFaderLoad,            NOOP,  efxFaderExec, NOOP, NONE, NOOP, DRAWS},       \
    {"efxFog",              NOOP,  efxFogLoad,              efxFogInit, NOOP,    efxFogEnd, NONE, NOOP, DRAWS},  \
    {"efxGlow",             NOOP,  efxGlowLoad,             NOOP,  efxGlowExec,  NOOP, NONE, NOOP, efxGlowCopies},       \
    {"efxHighPassFilter",   NOOP,  efxHighPassFilterLoad,   NOOP,  efxHighPassFilterExec, NOOP, NONE, NOOP, COPY1}, \
    {"efxInverse",          NOOP,  NOOP,                    NOOP,  efxInverseExec, NOOP, NONE, NOOP, DRAWS},     \
    {"efxMotionBlur",       NOOP,  efxMotionBlurLoad,       efxMotionBlurInit, efxMotionBlurExec, NOOP, PICTURE, NOOP, COPY1}, \
    {"efxMotionBlurAccum",  NOOP,  efxMotionBlurAccumLoad,  efxMotionBlurAccumInit, efxMotionBlurAccumExec, NOOP, PICTURE, NOOP, WINDOW}, \
    {"efxRadialBlur",       NOOP,  efxRadialBlurLoad,       NOOP,  efxRadialBlurExec, NOOP, NONE, NOOP, efxRadialBlurCopies},  \
    {"efxRadialGlow",       NOOP,  efxRadialGlowLoad,       NOOP,  efxRadialGlowExec, NOOP, NONE, NOOP, efxRadialGlowCopies},  \
    {"efxRenderMesh",       NOOP,  efxRenderMeshLoad,       NOOP,  efxRenderMeshExec, NOOP, NONE, NOOP, COPY1},  \
    {"efxSwirl",            NOOP,  efxSwirlLoad,            NOOP,  efxSwirlExec, NOOP, NONE, NOOP, COPY1},       \
    {"efxViewport",         NOOP,  efxViewportLoad,         NOOP,  efxViewportExec, NOOP, NONE, NOOP, DRAWS},    \
    {"background",          NOOP,  backgroundLoad,          NOOP,  backgroundExec,   NOOP, NONE, NOOP, DRAWS},   \
    {"camera",              NOOP,  cameraLoad,              NOOP,  cameraExec,   NOOP, NONE, NOOP, DRAWS},       \
    {"image",               NOOP,  imageSectionLoad,        NOOP,  imageSectionExec, NOOP, NONE, NOOP, DRAWS},   \
    {"image2D",             NOOP,  image2DLoad,             NOOP,  image2DExec,      NOOP, NONE, NOOP, DRAWS},   \
    {"imageMatrix",         NOOP,  imageMatrixLoad,         NOOP,  imageMatrixExec,  NOOP, NONE, NOOP, DRAWS},   \
    {"imagePart",           NOOP,  imagePartLoad,           NOOP,  imagePartExec,    NOOP, NONE, NOOP, DRAWS},   \
    {"light",               NOOP,  lightLoad,               NOOP,  lightExec,    lightEnd, NONE, NOOP, DRAWS},       \
    {"macroBox",            NOOP,  macroBoxLoad,            NOOP,  macroBoxExec, NOOP, NONE, NOOP, DRAWS},       \
    {"objectMorph",         NOOP,  objectMorphLoad,         NOOP,  objectMorphExec,  NOOP, MEMORY, objectMorphStep, DRAWS},       \
    {"objectShader",        NOOP,  objectShaderLoad,        NOOP,  objectShaderExec, NOOP, NONE, NOOP, DRAWS},       \
    {"objectMatrix",        NOOP,  objectMatrixLoad,        NOOP,  objectMatrixExec, NOOP, NONE, NOOP, DRAWS},       \
    {"paintex",             NOOP,  paintexLoad,             paintexInit, paintexExec,  NOOP, NONE, NOOP, DRAWS},\
    {"particleMatrix",      NOOP,  particleMatrixLoad,      NOOP,  particleMatrixExec, NOOP, NONE, NOOP, DRAWS},\
    {"particleObject",      NOOP,  particleObjectLoad,      particleObjectInit, particleObjectExec, NOOP, MEMORY, particleObjectStep, DRAWS}, \
    {"particleTex",         NOOP,  particleTexLoad,         NOOP,  particleTexExec, NOOP, NONE, NOOP, DRAWS},   \
    {"pathway",             NOOP,  pathwayLoad,             pathwayInit, pathwayExec,  NOOP, MEMORY, pathwayStep, DRAWS},\
    {"ray",                 NOOP,  rayLoad,                 rayInit, rayExec,    NOOP, MEMORY, rayStep, DRAWS},      \
    {"sound",               NOOP,  soundLoad,               soundSectionInit, NOOP, soundSectionEnd, NONE, NOOP, DRAWS}, \
    {"text",                NOOP,  textSectionLoad,         NOOP,  textSectionExec, NOOP, NONE, NOOP, DRAWS},   \
}

static constexpr SectionType registryRows[] = REGISTRY_ROWS;
static_assert(sizeof(registryRows) / sizeof(registryRows[0]) == SECTION_TYPE_END,
              "one registry row per type id");

SectionType sectionTypes[SECTION_TYPE_COUNT] = REGISTRY_ROWS;
