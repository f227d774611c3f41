// The sound section: the music stream, played in step with the timeline.
#include <stdlib.h>

#include "core/config.h"
#include "core/report.h"
#include "core/section.h"
#include "core/state.h"
#include "platform/file.h"
#include "platform/sound.h"
#include "sections/sections.h"

// The section's record. The file's block stays allocated for the program's life, as the stream
// decodes from it; the stream is stopped and started again but never closed.
struct SoundVars {
    SoundStream* stream;
    int channel;   // the channel the stream was last started on
    void* data;    // the whole music file
};

[[noreturn]] static void soundSectionLibraryError() {
    sectionError("FMod: %s", fmodErrorText(soundGetError()));
}

// Reads the whole file through the file layer, so that archive members work too.
static void* soundReadWholeFile(const char* name, size_t* size) {
    FileHandle* file = fileOpen(name, "rb");
    if (!file) sectionError("file '%s' not found", name);
    // a damaged archive member can fail to seek or tell; that is a read failure, not a size
    long end = fileSeek(file, 0, 2);
    long length = end < 0 ? -1 : fileTell(file);
    if (length < 0 || fileSeek(file, 0, 0) < 0) {
        fileClose(file);
        sectionError("file '%s' could not be read", name);
    }
    void* data = malloc(length > 0 ? (size_t)length : 1);
    if (!data) {
        fileClose(file);
        sectionError("Out of memory");
    }
    if (length > 0 && fileRead(data, (size_t)length, 1, file) != 1) {
        fileClose(file);
        sectionError("file '%s' could not be read", name);
    }
    fileClose(file);
    *size = (size_t)length;
    return data;
}

void soundLoad() {
    // with sound off the section is inert and may lack its file name
    if (!config.sound) return;
    sectionCheckStrings(1);
    SoundVars* v = (SoundVars*)sectionAllocateVars(sizeof(SoundVars));
    size_t size = 0;
    v->data = soundReadWholeFile(currentSection->strings[0], &size);
    v->channel = -1;
    v->stream = soundStreamOpen(v->data, size);
    if (!v->stream) soundSectionLibraryError();
}

// Starts the music at the section's run time; while playback is held it stays silent.
void soundSectionInit() {
    if (!config.sound || playState) return;
    SoundVars* v = (SoundVars*)currentSection->vars;
    if (currentSection->runTime > 0.0f) {
        int milliseconds = (int)(currentSection->runTime * 1000.0f);
        if (!soundStreamSetTime(v->stream, milliseconds)) soundSectionLibraryError();
    }
    v->channel = soundStreamPlay(SOUND_FREE, v->stream);
    if (v->channel < 0) soundSectionLibraryError();
    // the music started last keeps the demo's time
    soundClockFollow(v->stream, currentSection->startTime);
}

void soundSectionEnd() {
    if (!config.sound) return;
    soundStreamStop(((SoundVars*)currentSection->vars)->stream);
}

void soundSectionRelease() {
    SoundVars* v = (SoundVars*)currentSection->vars;
    if (!v) return;
    soundStreamStop(v->stream);
    soundStreamClose(v->stream);
    free(v->data);
    free(v);
    currentSection->vars = nullptr;
}
