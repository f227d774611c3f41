// Sections: creation, handler calls and the shared blend and alpha convention.
#include "core/section.h"

#include <stdlib.h>

#include "core/report.h"

Section* allSections = nullptr;
Section* currentSection = nullptr;

void noopHandler() {}

// calloc leaves every pointer null and every count zero; the new section goes to the head, which
// keeps allSections newest first.
Section* sectionCreate(int type) {
    Section* section = (Section*)calloc(1, sizeof(Section));
    if (!section) fatalError("Out of memory");
    section->type = type;
    section->next = allSections;
    allSections = section;
    return section;
}

// Handlers take no arguments and read the section through currentSection, so it is set before the
// call and left set afterwards.
void sectionRun(Section* section, SectionHandler SectionType::*slot) {
    currentSection = section;
    (sectionTypes[section->type].*slot)();
}

// Linear in runTime: alphaFrom 0.2, alphaTo 0.8, runTime 5 of duration 10 gives 0.5; a duration of
// zero or less holds alphaFrom.
float sectionAlphaRef() {
    const Section* s = currentSection;
    if (s->duration <= 0.0f) return s->alphaFrom;
    return s->alphaFrom + (s->alphaTo - s->alphaFrom) * s->runTime / s->duration;
}

void sectionBeginBlend() {
    const Section* s = currentSection;
    if (s->blendEnabled) {
        glBlendFunc(s->blendSrc, s->blendDst);
        glEnable(GL_BLEND);
    }
    if (s->alphaEnabled) {
        glEnable(GL_ALPHA_TEST);
        glAlphaFunc(s->alphaFunc, sectionAlphaRef());
    }
}

// Undoes only what sectionBeginBlend enabled, by the same flags, so they must not change between
// the two calls.
void sectionEndBlend() {
    const Section* s = currentSection;
    if (s->alphaEnabled) glDisable(GL_ALPHA_TEST);
    if (s->blendEnabled) glDisable(GL_BLEND);
}

const char* sectionStateKindName(int kind) {
    switch (kind) {
    case SECTION_STATE_MEMORY: return "memory";
    case SECTION_STATE_PICTURE: return "picture";
    default: return "none";
    }
}

// efxRepeat names the repeated type in its first string; a missing or unknown name gives memory.
int sectionStateKindOf(const Section* section) {
    if (section->type != SECTION_EFX_REPEAT) return sectionTypes[section->type].stateKind;
    const int inner = section->stringCount > 0 ? sectionTypeByName(section->strings[0]) : -1;
    if (inner >= 0 && sectionTypes[inner].stateKind == SECTION_STATE_PICTURE) return SECTION_STATE_PICTURE;
    return SECTION_STATE_MEMORY;
}

int sectionCopiesNone(const Section*) {
    return 0;
}

int sectionCopiesOne(const Section*) {
    return 1;
}

int sectionCopiesWindow(const Section*) {
    return SECTION_COPIES_WINDOW;
}

// Adds the copies of the active list in order and stops at the first section that answers
// SECTION_COPIES_WINDOW, without adding it: counts 1, 0, window, 1 give 1.
int sectionListCopies(const Section* first) {
    int copies = 0;
    for (const Section* s = first; s; s = s->nextActive) {
        const int n = sectionTypes[s->type].copies(s);
        if (n == SECTION_COPIES_WINDOW) break;
        copies += n;
    }
    return copies;
}
