// Configuration variables: the record, the table scripts name them by, and the kernel defaults.
#include "core/config.h"

#include <strings.h>

// Zero until the defaults are set; texture_detail has no other place that sets its default.
Config config = {
    nullptr, 0, 0, 0, 0, 0, 0.0f, 0, 0, 0, 0.0f, 0, 0.0f, 0.0f,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.0f,
    5, 0.0f, nullptr, 0,
};

// Switches take any whole number: every value other than 0 means on.
#define CONFIG_INT_LOW -2147483648.0
#define CONFIG_INT_HIGH 2147483647.0

// In the order scripts document them; scripts match the names ignoring case.
const ConfigVariable configVariables[CONFIG_VARIABLE_COUNT] = {
    {"demo_name", CONFIG_STRING, &config.demo_name, 0.0, 0.0},
    {"config_dialog", CONFIG_INT, &config.config_dialog, CONFIG_INT_LOW, CONFIG_INT_HIGH},
    {"fps", CONFIG_INT, &config.fps, CONFIG_INT_LOW, CONFIG_INT_HIGH},
    {"timing", CONFIG_INT, &config.timing, CONFIG_INT_LOW, CONFIG_INT_HIGH},
    {"debug", CONFIG_INT, &config.debug, CONFIG_INT_LOW, CONFIG_INT_HIGH},
    {"record", CONFIG_INT, &config.record, CONFIG_INT_LOW, CONFIG_INT_HIGH},
    {"record_fps", CONFIG_FLOAT, &config.record_fps, 1.0, 240.0},
    {"compress_tga", CONFIG_INT, &config.compress_tga, CONFIG_INT_LOW, CONFIG_INT_HIGH},
    {"loop", CONFIG_INT, &config.loop, CONFIG_INT_LOW, CONFIG_INT_HIGH},
    {"sound", CONFIG_INT, &config.sound, CONFIG_INT_LOW, CONFIG_INT_HIGH},
    {"bpm", CONFIG_FLOAT, &config.bpm, 1.0, 100000.0},
    {"bench", CONFIG_INT, &config.bench, CONFIG_INT_LOW, CONFIG_INT_HIGH},
    {"demo_start", CONFIG_FLOAT, &config.demo_start, 0.0, CONFIG_MAX_DEMO_TIME},
    {"demo_end", CONFIG_FLOAT, &config.demo_end, 0.0, CONFIG_MAX_DEMO_TIME},
    {"gl_fullscreen", CONFIG_INT, &config.gl_fullscreen, CONFIG_INT_LOW, CONFIG_INT_HIGH},
    {"gl_panoramic", CONFIG_INT, &config.gl_panoramic, CONFIG_INT_LOW, CONFIG_INT_HIGH},
    {"gl_info", CONFIG_INT, &config.gl_info, CONFIG_INT_LOW, CONFIG_INT_HIGH},
    {"gl_width", CONFIG_INT, &config.gl_width, 1, 8192},
    {"gl_height", CONFIG_INT, &config.gl_height, 1, 8192},
    {"gl_bpp", CONFIG_INT, &config.gl_bpp, 8, 32},
    {"gl_zbuffer", CONFIG_INT, &config.gl_zbuffer, 0, 32},
    {"gl_stencil", CONFIG_INT, &config.gl_stencil, 0, 32},
    {"gl_accum", CONFIG_INT, &config.gl_accum, CONFIG_INT_LOW, CONFIG_INT_HIGH},
    {"gl_multisampling", CONFIG_INT, &config.gl_multisampling, 0, 2},
    {"gl_rttWidth", CONFIG_INT, &config.gl_rttWidth, 16, 4096},
    {"gl_rttHeight", CONFIG_INT, &config.gl_rttHeight, 16, 4096},
    {"gl_lowquality", CONFIG_INT, &config.gl_lowquality, CONFIG_INT_LOW, CONFIG_INT_HIGH},
    {"gl_fbo", CONFIG_INT, &config.gl_fbo, CONFIG_INT_LOW, CONFIG_INT_HIGH},
    {"gl_gamma", CONFIG_FLOAT, &config.gl_gamma, 0.1, 10.0},
    // the texture manager holds a value outside its table to the nearest end, with a warning
    {"texture_detail", CONFIG_INT, &config.texture_detail, CONFIG_INT_LOW, CONFIG_INT_HIGH},
    {"sound_offset", CONFIG_FLOAT, &config.sound_offset, -10000.0, 10000.0},
    {"sync_trace", CONFIG_STRING, &config.sync_trace, 0.0, 0.0},
    {"texcoords_as_read", CONFIG_INT, &config.texcoords_as_read, CONFIG_INT_LOW, CONFIG_INT_HIGH},
};

// Scripts replace string variables with new copies and never write into the old text, so the
// default may live in a static array.
static char configDefaultDemoName[] = "Orvanel";
static char configDefaultSyncTrace[] = "";

// Which variables a script gave, by row.
static unsigned char configSetByScript[CONFIG_VARIABLE_COUNT];

void setKernelDefaults() {
    for (unsigned char& set : configSetByScript) set = 0;
    config.demo_name = configDefaultDemoName;
    config.config_dialog = 0;
    config.fps = 0;
    config.timing = 0;
    config.debug = 0;
    config.record = 0;
    config.record_fps = 25.0f;
    config.compress_tga = 0;
    config.loop = 0;
    config.sound = 1;
    config.bpm = 120.0f;
    config.bench = 0;
    config.demo_start = 0.0f;
    config.demo_end = 20.0f;
    config.sound_offset = 0.0f;
    config.sync_trace = configDefaultSyncTrace;
    config.texcoords_as_read = 0;
}

const ConfigVariable* configVariableByName(const char* name) {
    for (int i = 0; i < CONFIG_VARIABLE_COUNT; i++)
        if (strcasecmp(name, configVariables[i].name) == 0) return &configVariables[i];
    return nullptr;
}


void configMarkSet(const ConfigVariable* variable) {
    configSetByScript[variable - configVariables] = 1;
}

int configVariableWasSet(const ConfigVariable* variable) {
    return configSetByScript[variable - configVariables];
}
