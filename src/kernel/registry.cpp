// The section type registry: one row per type, in the fixed order of SectionTypeId.
#include "core/section.h"
#include "kernel/loading.h"
#include "sections/sections.h"

// NOOP fills every handler column a type does not use, so no slot in a row is left empty.
#define NOOP noopHandler
// Most rows have the none kind. Every row whose step column is not NOOP is of the memory kind, and
// every none or picture row has NOOP as its step.
#define NONE SECTION_STATE_NONE
// The memory rows are efxRepeat, efxDeform, objectMorph, particleObject, pathway and ray. Each
// brings its own step, so its state can be advanced while frames are stepped without drawing.
#define MEMORY SECTION_STATE_MEMORY
// Only efxMotionBlur and efxMotionBlurAccum have the picture kind. recordRangeFirstDrawn looks for
// this kind, and frames in such a run before a range's FIRST are drawn from the run's start rather
// than only stepped.
#define PICTURE SECTION_STATE_PICTURE

// The rows are written once and used twice: a constant copy whose length the compiler counts
// (the extern bound in section.h would silently zero-fill a missing row) and the registry itself.
// Columns: name, preload, load, init, exec, end, state kind, step. docs/sections.md says why each
// type has its kind; a type of the memory kind has a step that advances its state without drawing.
#define REGISTRY_ROWS {                                                                       \
    {"loading",             NOOP,  loadingLoad,             NOOP,  loadingExec,  loadingEnd, NONE, NOOP}, \
    {"efxRepeat",           NOOP,  efxRepeatLoad,  efxRepeatInit, efxRepeatExec, efxRepeatEnd, MEMORY, efxRepeatStep}, \
    {"efxAccum",            NOOP,  efxAccumLoad,            NOOP,  efxAccumExec, NOOP, NONE, NOOP},       \
    {"efxBlackWhite",       efxBlackWhitePreload, efxBlackWhiteLoad, NOOP, efxBlackWhiteExec, NOOP, NONE, NOOP}, \
    {"efxBoxBlur",          NOOP,  efxBoxBlurLoad,          NOOP,  efxBoxBlurExec, NOOP, NONE, NOOP},     \
    {"efxColor",            NOOP,  efxColorLoad,            NOOP,  efxColorExec, NOOP, NONE, NOOP},       \
    {"efxDeform",           efxDeformPreload, efxDeformLoad, NOOP, efxDeformExec, NOOP, MEMORY, efxDeformStep},      \
    {"efxFader",            NOOP,  efxFaderLoad,            NOOP,  efxFaderExec, NOOP, NONE, NOOP},       \
    {"efxFog",              NOOP,  efxFogLoad,              efxFogInit, NOOP,    efxFogEnd, NONE, NOOP},  \
    {"efxGlow",             NOOP,  efxGlowLoad,             NOOP,  efxGlowExec,  NOOP, NONE, NOOP},       \
    {"efxHighPassFilter",   NOOP,  efxHighPassFilterLoad,   NOOP,  efxHighPassFilterExec, NOOP, NONE, NOOP}, \
    {"efxInverse",          NOOP,  NOOP,                    NOOP,  efxInverseExec, NOOP, NONE, NOOP},     \
    {"efxMotionBlur",       NOOP,  efxMotionBlurLoad,       efxMotionBlurInit, efxMotionBlurExec, NOOP, PICTURE, NOOP}, \
    {"efxMotionBlurAccum",  NOOP,  efxMotionBlurAccumLoad,  efxMotionBlurAccumInit, efxMotionBlurAccumExec, NOOP, PICTURE, NOOP}, \
    {"efxRadialBlur",       NOOP,  efxRadialBlurLoad,       NOOP,  efxRadialBlurExec, NOOP, NONE, NOOP},  \
    {"efxRadialGlow",       NOOP,  efxRadialGlowLoad,       NOOP,  efxRadialGlowExec, NOOP, NONE, NOOP},  \
    {"efxRenderMesh",       NOOP,  efxRenderMeshLoad,       NOOP,  efxRenderMeshExec, NOOP, NONE, NOOP},  \
    {"efxSwirl",            NOOP,  efxSwirlLoad,            NOOP,  efxSwirlExec, NOOP, NONE, NOOP},       \
    {"efxViewport",         NOOP,  efxViewportLoad,         NOOP,  efxViewportExec, NOOP, NONE, NOOP},    \
    {"background",          NOOP,  backgroundLoad,          NOOP,  backgroundExec,   NOOP, NONE, NOOP},   \
    {"camera",              NOOP,  cameraLoad,              NOOP,  cameraExec,   NOOP, NONE, NOOP},       \
    {"image",               NOOP,  imageSectionLoad,        NOOP,  imageSectionExec, NOOP, NONE, NOOP},   \
    {"image2D",             NOOP,  image2DLoad,             NOOP,  image2DExec,      NOOP, NONE, NOOP},   \
    {"imageMatrix",         NOOP,  imageMatrixLoad,         NOOP,  imageMatrixExec,  NOOP, NONE, NOOP},   \
    {"imagePart",           NOOP,  imagePartLoad,           NOOP,  imagePartExec,    NOOP, NONE, NOOP},   \
    {"light",               NOOP,  lightLoad,               NOOP,  lightExec,    lightEnd, NONE, NOOP},       \
    {"macroBox",            NOOP,  macroBoxLoad,            NOOP,  macroBoxExec, NOOP, NONE, NOOP},       \
    {"objectMorph",         NOOP,  objectMorphLoad,         NOOP,  objectMorphExec,  NOOP, MEMORY, objectMorphStep},       \
    {"objectShader",        NOOP,  objectShaderLoad,        NOOP,  objectShaderExec, NOOP, NONE, NOOP},       \
    {"objectMatrix",        NOOP,  objectMatrixLoad,        NOOP,  objectMatrixExec, NOOP, NONE, NOOP},       \
    {"paintex",             NOOP,  paintexLoad,             paintexInit, paintexExec,  NOOP, NONE, NOOP},\
    {"particleMatrix",      NOOP,  particleMatrixLoad,      NOOP,  particleMatrixExec, NOOP, NONE, NOOP},\
    {"particleObject",      NOOP,  particleObjectLoad,      particleObjectInit, particleObjectExec, NOOP, MEMORY, particleObjectStep}, \
    {"particleTex",         NOOP,  particleTexLoad,         NOOP,  particleTexExec, NOOP, NONE, NOOP},   \
    {"pathway",             NOOP,  pathwayLoad,             pathwayInit, pathwayExec,  NOOP, MEMORY, pathwayStep},\
    {"ray",                 NOOP,  rayLoad,                 rayInit, rayExec,    NOOP, MEMORY, rayStep},      \
    {"sound",               NOOP,  soundLoad,               soundSectionInit, NOOP, soundSectionEnd, NONE, NOOP}, \
    {"text",                NOOP,  textSectionLoad,         NOOP,  textSectionExec, NOOP, NONE, NOOP},   \
}

// A row's position is its type id. Row 0 is loading, matching loading.h. A row inserted in the
// middle moves every id after it, so each row has to sit where its id stands in SectionTypeId.
static constexpr SectionType registryRows[] = REGISTRY_ROWS;
// SECTION_TYPE_END is compared with the counted rows, so a missing or extra row stops the build
// instead of shifting or zero-filling an entry.
static_assert(sizeof(registryRows) / sizeof(registryRows[0]) == SECTION_TYPE_END,
              "one registry row per type id");

// This table is built from the same macro as the checked constant, so its rows cannot differ from
// the ones the static_assert counted. Unlike registryRows, it is writable, and it is indexed by
// type id.
SectionType sectionTypes[SECTION_TYPE_COUNT] = REGISTRY_ROWS;
