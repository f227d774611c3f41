// --describe: configuration, frame count and every section, as JSON on standard output.
#include "kernel/describe.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "core/config.h"
#include "core/section.h"
#include "core/text.h"
#include "kernel/timeline.h"
#include "resources/spline.h"

// The shortest decimal that reads back as the same float; JSON has no NaN or infinity, such a
// value is written as null.
static void describeNumber(float value) {
    if (!isfinite(value)) {
        fputs("null", stdout);
        return;
    }
    char text[32];
    for (int digits = 6; digits <= 9; digits++) {
        snprintf(text, sizeof text, "%.*g", digits, (double)value);
        if (strtof(text, nullptr) == value) break;
    }
    fputs(text, stdout);
}

// Writes a code point as UTF-8.
static void describeUtf8(unsigned c) {
    if (c < 0x80) {
        putchar((int)c);
    } else if (c < 0x800) {
        putchar((int)(0xC0 | c >> 6));
        putchar((int)(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        putchar((int)(0xE0 | c >> 12));
        putchar((int)(0x80 | (c >> 6 & 0x3F)));
        putchar((int)(0x80 | (c & 0x3F)));
    } else {
        putchar((int)(0xF0 | c >> 18));
        putchar((int)(0x80 | (c >> 12 & 0x3F)));
        putchar((int)(0x80 | (c >> 6 & 0x3F)));
        putchar((int)(0x80 | (c & 0x3F)));
    }
}

// Quotes and escapes a text: the JSON escapes, every other control character as \u00XX, and the
// characters as the engine reads them (textNextCharacter: UTF-8 where the bytes are UTF-8, else
// Windows-1252), so that the document is UTF-8 whatever encoding the script was saved in.
static void describeString(const char* text) {
    if (!text) {
        fputs("null", stdout);
        return;
    }
    putchar('"');
    const char* p = text;
    while (unsigned c = textNextCharacter(&p)) {
        switch (c) {
        case '"': fputs("\\\"", stdout); break;
        case '\\': fputs("\\\\", stdout); break;
        case '\n': fputs("\\n", stdout); break;
        case '\r': fputs("\\r", stdout); break;
        case '\t': fputs("\\t", stdout); break;
        default:
            if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) printf("\\u%04x", c);
            else describeUtf8(c);
        }
    }
    putchar('"');
}

static void describeConfig() {
    fputs("  \"config\": {", stdout);
    for (int i = 0; i < CONFIG_VARIABLE_COUNT; i++) {
        const ConfigVariable* v = &configVariables[i];
        printf("%s\n    \"%s\": ", i ? "," : "", v->name);
        switch (v->type) {
        case CONFIG_INT: printf("%d", *(int*)v->value); break;
        case CONFIG_FLOAT: describeNumber(*(float*)v->value); break;
        case CONFIG_STRING: describeString(*(char**)v->value); break;
        }
    }
    fputs("\n  },\n  \"config_set\": [", stdout);
    int written = 0;
    for (int i = 0; i < CONFIG_VARIABLE_COUNT; i++) {
        if (!configVariableWasSet(&configVariables[i])) continue;
        printf("%s\"%s\"", written++ ? ", " : "", configVariables[i].name);
    }
    fputs("],\n", stdout);
}

// The keys as the spline reader reads them, one array of channel values per key; the keys are
// spread evenly over the duration. A file that does not read is the reader's usual error.
static void describeSplineKeys(const char* path) {
    Spline* spline = splineLoad(path);
    printf(", \"channels\": %d, \"keys\": [", spline->channelCount);
    for (int k = 0; k < spline->keyCount; k++) {
        fputs(k ? ", [" : "[", stdout);
        for (int c = 0; c < spline->channelCount; c++) {
            if (c) fputs(", ", stdout);
            describeNumber(spline->keys[k].values[c]);
        }
        putchar(']');
    }
    putchar(']');
    splineFree(spline);
}

static void describeSection(const Section* s) {
    fputs("    {\"type\": ", stdout);
    describeString(sectionTypes[s->type].name);
    printf(", \"kind\": \"%s\", \"layer\": %d, \"start\": ", sectionStateKindName(sectionStateKindOf(s)),
           s->layer);
    describeNumber(s->startTime);
    fputs(", \"end\": ", stdout);
    describeNumber(s->endTime);
    fputs(", \"file\": ", stdout);
    describeString(s->scriptFile);
    // played: the section takes part in playback between demo_start and demo_end
    printf(", \"line\": %d, \"played\": %s,\n     \"params\": [", s->scriptLine,
           timelineInPlayedSpan(s, config.demo_start) ? "true" : "false");
    for (int i = 0; i < s->paramCount; i++) {
        if (i) fputs(", ", stdout);
        describeNumber(s->params[i]);
    }
    fputs("], \"strings\": [", stdout);
    for (int i = 0; i < s->stringCount; i++) {
        if (i) fputs(", ", stdout);
        describeString(s->strings[i]);
    }
    fputs("], \"splines\": [", stdout);
    for (int i = 0; i < s->splineCount; i++) {
        fputs(i ? ",\n       {\"file\": " : "\n       {\"file\": ", stdout);
        describeString(s->splineFiles[i]);
        fputs(", \"duration\": ", stdout);
        describeNumber(s->splineDurations[i]);
        describeSplineKeys(s->splineFiles[i]);
        putchar('}');
    }
    fputs("]", stdout);
    if (s->blendEnabled) {
        fputs(", \"blend\": [", stdout);
        describeString(blendFactorName((int)s->blendSrc));
        fputs(", ", stdout);
        describeString(blendFactorName((int)s->blendDst));
        putchar(']');
    }
    putchar('}');
}

void describeDemo() {
    fputs("{\n", stdout);
    describeConfig();
    fputs("  \"demo_start\": ", stdout);
    describeNumber(config.demo_start);
    fputs(",\n  \"demo_end\": ", stdout);
    describeNumber(config.demo_end);
    fputs(",\n  \"record_fps\": ", stdout);
    describeNumber(config.record_fps);
    int frames = recordFrameCount();
    if (frames >= 0) printf(",\n  \"frames\": %d,\n", frames);
    else fputs(",\n  \"frames\": null,\n", stdout);
    // allSections is newest first: the array lists the sections in the order the scripts give them
    int count = 0;
    for (const Section* s = allSections; s; s = s->next) count++;
    const Section** order = new const Section*[count > 0 ? count : 1];
    int i = count;
    for (const Section* s = allSections; s; s = s->next) order[--i] = s;
    fputs("  \"sections\": [", stdout);
    for (i = 0; i < count; i++) {
        fputs(i ? ",\n" : "\n", stdout);
        describeSection(order[i]);
    }
    fputs(count ? "\n  ]\n}\n" : "]\n}\n", stdout);
    delete[] order;
    fflush(stdout);
}
