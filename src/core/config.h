// Configuration variables: set by defaults, then by scripts, then by the dialog.
#pragma once

// Every configuration variable; the field names are the script names.
struct Config {
    char* demo_name;      // window caption
    int config_dialog;    // non-zero: show the configuration dialog before start
    int fps;              // non-zero: frames-per-second counter
    int timing;           // non-zero: timing overlay
    int debug;            // debug trace, debug keys, pause at the end
    int record;           // fixed time step and one TGA file per frame
    float record_fps;     // frames per second of recording
    int compress_tga;     // run-length compressed TGA output
    int loop;             // restart at the end of the demo
    int sound;            // music on
    float bpm;            // beats per minute of the music
    int bench;            // benchmark score at exit
    float demo_start;     // demo time at which playback starts
    float demo_end;       // demo time at which playback ends; 0 means no end
    int gl_fullscreen;
    int gl_panoramic;     // 16:9 picture in a letterbox band
    int gl_info;          // print the OpenGL driver report
    int gl_width;
    int gl_height;
    int gl_bpp;
    int gl_zbuffer;
    int gl_stencil;
    int gl_accum;
    int gl_multisampling; // 0 off, 1 two samples, 2 four samples
    int gl_rttWidth;
    int gl_rttHeight;
    int gl_lowquality;    // draw at render-target size and stretch to the window
    int gl_fbo;           // 1 (default): draw off screen where the driver allows; 0: draw on the
                          // window and copy it for the effects always
    float gl_gamma;
    int texture_detail;   // index of the largest texture size
    float sound_offset;   // ms the picture is held back behind the music, beyond the device's latency
    char* sync_trace;     // file that gets one line of demo time against music per frame; "-" standard error
    int texcoords_as_read; // non-zero: model texture coordinates as the file has them (t = v, not 1 - v)
};

extern Config config;  // written by the defaults, the script reader and the dialog only

enum ConfigType { CONFIG_INT, CONFIG_FLOAT, CONFIG_STRING };

struct ConfigVariable {
    const char* name;
    ConfigType type;
    void* value;  // int*, float* or char**
    double low;   // the values a script may give, bounds included (numbers only)
    double high;
};

// The longest demo time, seconds: past it a float clock's step of 1 / record_fps loses precision.
#define CONFIG_MAX_DEMO_TIME 10000.0

#define CONFIG_VARIABLE_COUNT 33
extern const ConfigVariable configVariables[CONFIG_VARIABLE_COUNT];

// Kernel defaults (demo_name to demo_end).
void setKernelDefaults();

// Marks a variable as given by a script (the defaults do not count), and asks whether it was.
void configMarkSet(const ConfigVariable* variable);
int configVariableWasSet(const ConfigVariable* variable);

// The row whose name matches ignoring case, or null.
const ConfigVariable* configVariableByName(const char* name);
