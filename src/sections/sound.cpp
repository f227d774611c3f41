// The sound section: the music stream, played in step with the timeline.
#include "sections/sections.h"

#include "kernel/config.h"
#include "kernel/section.h"

void soundLoad() {
    // with sound off the section is inert and may lack its file name
    if (!config.sound) return;
    sectionCheckStrings(1);
}
