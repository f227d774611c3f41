// Sections and the section type registry: the records every handler reads.
#pragma once

#include <GL/gl.h>

#define SECTION_MAX_PARAMS 32
#define SECTION_MAX_STRINGS 32
#define SECTION_MAX_SPLINES 32
#define SECTION_TYPE_COUNT 38

struct Spline;

// One timed entry of the timeline, created zeroed by the script reader and never freed.
struct Section {
    Section* next;                    // allSections, newest first
    Section* nextReady;               // ready queue, ascending start time
    Section* prevReady;
    Section* nextActive;              // active list, ascending layer
    Section* prevActive;
    int type;                         // row in sectionTypes
    float startTime;
    float endTime;
    float duration;                   // endTime - startTime, > 0 when `end` is given
    int layer;                        // lower layers draw first
    float runTime;                    // demoTime - startTime, written by the timeline only
    int blendEnabled;
    GLenum blendSrc;
    GLenum blendDst;
    int alphaEnabled;
    GLenum alphaFunc;
    float alphaFrom;                  // alpha reference at the start
    float alphaTo;                    // and at the end of the section
    int paramCount;
    float params[SECTION_MAX_PARAMS];
    int stringCount;
    char* strings[SECTION_MAX_STRINGS];
    int splineCount;
    Spline* splines[SECTION_MAX_SPLINES];       // loaded by the loading phase
    char* splineFiles[SECTION_MAX_SPLINES];
    float splineDurations[SECTION_MAX_SPLINES];
    void* vars;                       // the type's private record, made by its load handler
    const char* scriptFile;           // the script that declared it, as the scan named it
    int scriptLine;                   // the line of its [type] header there, from 1
};

typedef void (*SectionHandler)();

// What a type carries from one frame to the next, which decides how a recording that starts in the
// middle of the demo brings it to the state a full recording has there.
enum SectionStateKind {
    SECTION_STATE_NONE,     // each frame is drawn from the demo time alone
    SECTION_STATE_MEMORY,   // numbers advanced frame by frame (particles, random draws, steering)
    SECTION_STATE_PICTURE,  // earlier frames' pixels (a history texture, the accumulation buffer)
};

// One registry row: a type name, its five handlers, its state kind and its step; no slot is ever
// null.
struct SectionType {
    const char* name;
    SectionHandler preload;  // once per type during loading
    SectionHandler load;     // once per played section during loading
    SectionHandler init;     // each time the section becomes active
    SectionHandler exec;     // every frame while active
    SectionHandler end;      // when it stops being active
    int stateKind;           // SectionStateKind
    SectionHandler step;     // in place of exec before the first frame of a recorded range: the
                             // state exec would leave, with the same random draws, and no drawing
};

// The name of a SectionStateKind: "none", "memory" or "picture".
const char* sectionStateKindName(int kind);

// The kind of one section: its type's, except for efxRepeat, which keeps its repetition schedule
// (memory) and is of the picture kind when the type it repeats is.
int sectionStateKindOf(const Section* section);

// Row numbers of the registry; the order is fixed.
enum SectionTypeId {
    SECTION_LOADING, SECTION_EFX_REPEAT, SECTION_EFX_ACCUM, SECTION_EFX_BLACK_WHITE,
    SECTION_EFX_BOX_BLUR, SECTION_EFX_COLOR, SECTION_EFX_DEFORM, SECTION_EFX_FADER,
    SECTION_EFX_FOG, SECTION_EFX_GLOW, SECTION_EFX_HIGH_PASS_FILTER, SECTION_EFX_INVERSE,
    SECTION_EFX_MOTION_BLUR, SECTION_EFX_MOTION_BLUR_ACCUM, SECTION_EFX_RADIAL_BLUR,
    SECTION_EFX_RADIAL_GLOW, SECTION_EFX_RENDER_MESH, SECTION_EFX_SWIRL, SECTION_EFX_VIEWPORT,
    SECTION_BACKGROUND, SECTION_CAMERA, SECTION_IMAGE, SECTION_IMAGE_2D, SECTION_IMAGE_MATRIX,
    SECTION_IMAGE_PART, SECTION_LIGHT, SECTION_MACRO_BOX, SECTION_OBJECT_MORPH,
    SECTION_OBJECT_SHADER, SECTION_OBJECT_MATRIX, SECTION_PAINTEX, SECTION_PARTICLE_MATRIX,
    SECTION_PARTICLE_OBJECT, SECTION_PARTICLE_TEX, SECTION_PATHWAY, SECTION_RAY, SECTION_SOUND,
    SECTION_TEXT, SECTION_TYPE_END
};
static_assert(SECTION_TYPE_END == SECTION_TYPE_COUNT, "registry rows and type ids differ");

// The registry; tests may swap handlers, nothing else writes it.
extern SectionType sectionTypes[SECTION_TYPE_COUNT];

extern Section* allSections;     // every section, newest first
extern Section* currentSection;  // the section whose handler runs now

// Does nothing; fills the slots a type does not need.
void noopHandler();

// Creates a zeroed section of the given type and puts it at the head of allSections.
Section* sectionCreate(int type);

// Runs handler `slot` of the section's type with the section current.
void sectionRun(Section* section, SectionHandler SectionType::*slot);

// Row index of the type name ignoring case (first match), or -1.
int sectionTypeByName(const char* name);

// Alpha reference of currentSection now: alphaFrom + (alphaTo - alphaFrom) * runTime / duration.
float sectionAlphaRef();

// Applies the section's blend and alpha test before drawing, and clears them after.
void sectionBeginBlend();
void sectionEndBlend();
