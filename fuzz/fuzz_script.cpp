// Fuzz target: one whole .kvs script file through the script reader, with every configuration
// variable put back afterwards so that each input starts from the defaults.
#include <stdlib.h>
#include <string.h>

#include "core/config.h"
#include "fuzz_support.h"
#include "kernel/script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static char* defaults[CONFIG_VARIABLE_COUNT];
    static bool saved = false;
    if (!saved) {
        setKernelDefaults();
        for (int i = 0; i < CONFIG_VARIABLE_COUNT; i++)
            if (configVariables[i].type == CONFIG_STRING) defaults[i] = *(char**)configVariables[i].value;
        saved = true;
    }
    FUZZ_GUARDED({
        loadScriptFile(fuzzWriteFile("input.kvs", data, size));
    });
    // string variables the script set are copies of its values; the defaults are not ours to free
    for (int i = 0; i < CONFIG_VARIABLE_COUNT; i++) {
        if (configVariables[i].type != CONFIG_STRING) continue;
        char** value = (char**)configVariables[i].value;
        if (*value != defaults[i]) free(*value);
    }
    setKernelDefaults();
    return 0;
}
