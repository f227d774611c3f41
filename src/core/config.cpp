// Configuration variables: the record, the table scripts name them by, and the kernel defaults.
#include "core/config.h"

#include <strings.h>

// Zero until the defaults are set; texture_detail has no other place that sets its default.
Config config = {
    nullptr, 0, 0, 0, 0, 0, 0.0f, 0, 0, 0, 0.0f, 0, 0.0f, 0.0f,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.0f,
    5, 0,
};

// In the order scripts document them; scripts match the names ignoring case.
const ConfigVariable configVariables[CONFIG_VARIABLE_COUNT] = {
    {"demo_name", CONFIG_STRING, &config.demo_name},
    {"config_dialog", CONFIG_INT, &config.config_dialog},
    {"fps", CONFIG_INT, &config.fps},
    {"timing", CONFIG_INT, &config.timing},
    {"debug", CONFIG_INT, &config.debug},
    {"record", CONFIG_INT, &config.record},
    {"record_fps", CONFIG_FLOAT, &config.record_fps},
    {"compress_tga", CONFIG_INT, &config.compress_tga},
    {"loop", CONFIG_INT, &config.loop},
    {"sound", CONFIG_INT, &config.sound},
    {"bpm", CONFIG_FLOAT, &config.bpm},
    {"bench", CONFIG_INT, &config.bench},
    {"demo_start", CONFIG_FLOAT, &config.demo_start},
    {"demo_end", CONFIG_FLOAT, &config.demo_end},
    {"gl_fullscreen", CONFIG_INT, &config.gl_fullscreen},
    {"gl_panoramic", CONFIG_INT, &config.gl_panoramic},
    {"gl_info", CONFIG_INT, &config.gl_info},
    {"gl_width", CONFIG_INT, &config.gl_width},
    {"gl_height", CONFIG_INT, &config.gl_height},
    {"gl_bpp", CONFIG_INT, &config.gl_bpp},
    {"gl_zbuffer", CONFIG_INT, &config.gl_zbuffer},
    {"gl_stencil", CONFIG_INT, &config.gl_stencil},
    {"gl_accum", CONFIG_INT, &config.gl_accum},
    {"gl_multisampling", CONFIG_INT, &config.gl_multisampling},
    {"gl_rttWidth", CONFIG_INT, &config.gl_rttWidth},
    {"gl_rttHeight", CONFIG_INT, &config.gl_rttHeight},
    {"gl_lowquality", CONFIG_INT, &config.gl_lowquality},
    {"gl_gamma", CONFIG_FLOAT, &config.gl_gamma},
    {"texture_detail", CONFIG_INT, &config.texture_detail},
    {"texcoords_as_read", CONFIG_INT, &config.texcoords_as_read},
};

// Scripts replace string variables with new copies and never write into the old text, so the
// default may live in a static array.
static char configDefaultDemoName[] = "Orvanel";

void setKernelDefaults() {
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
    config.texcoords_as_read = 0;
}

const ConfigVariable* configVariableByName(const char* name) {
    for (int i = 0; i < CONFIG_VARIABLE_COUNT; i++)
        if (strcasecmp(name, configVariables[i].name) == 0) return &configVariables[i];
    return nullptr;
}
