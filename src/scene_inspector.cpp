// orvanel-scene: shows what the engine reads from 3DS and LWO2 files (objects, face counts,
// texture coordinate sets, bounding boxes, materials), as text or as one JSON object per file.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "core/report.h"
#include "platform/file.h"
#include "scene/render_scene.h"
#include "scene/scene.h"

// These are the axis-aligned bounds of one object's vertex positions.
struct InspectBox {
    float min[3];
    float max[3];
};

// Both bounds start from vertex 0, so no sentinel values are needed. It returns false for an
// object without vertices, and callers then print null or print no box.
static bool inspectBox(const SceneObject* object, InspectBox* box) {
    if (object->vertexCount == 0) return false;
    for (int k = 0; k < 3; k++) box->min[k] = box->max[k] = object->vertices[0].position[k];
    for (int i = 1; i < object->vertexCount; i++) {
        const float* p = object->vertices[i].position;
        for (int k = 0; k < 3; k++) {
            if (p[k] < box->min[k]) box->min[k] = p[k];
            if (p[k] > box->max[k]) box->max[k] = p[k];
        }
    }
    return true;
}

// This sums the corners of a face array; the total is kept in a long.
static long inspectCorners(const SceneFace* faces, int count) {
    long corners = 0;
    for (int f = 0; f < count; f++) corners += faces[f].cornerCount;
    return corners;
}

// Every format other than LWO2 is named 3ds.
static const char* inspectFormat(const Scene3ds* scene) {
    return scene->format == SCENE_FORMAT_LWO2 ? "lwo2" : "3ds";
}

// ---- JSON ----

static bool inspectValidUtf8(const unsigned char* s) {
    while (*s) {
        // The lead byte sets the number of continuation bytes: 0xxxxxxx needs 0, 110xxxxx needs 1,
        // 1110xxxx needs 2, 11110xxx needs 3. Any other lead byte fails, including a stray
        // 10xxxxxx. The terminating zero also fails the 10xxxxxx test, so a cut-off sequence stops
        // there and the loop never reads past the string's end.
        int extra = *s < 0x80 ? 0 : (*s & 0xE0) == 0xC0 ? 1 : (*s & 0xF0) == 0xE0 ? 2 : (*s & 0xF8) == 0xF0 ? 3 : -1;
        if (extra < 0) return false;
        s++;
        for (int i = 0; i < extra; i++, s++)
            if ((*s & 0xC0) != 0x80) return false;
    }
    return true;
}

// Names come from files of any age: text that is not UTF-8 is taken as Latin-1.
static void jsonString(const char* text) {
    if (!text) {
        fputs("null", stdout);
        return;
    }
    bool utf8 = inspectValidUtf8((const unsigned char*)text);
    putchar('"');
    for (const unsigned char* p = (const unsigned char*)text; *p; p++) {
        // Only the quote and the backslash need a backslash before them.
        if (*p == '"' || *p == '\\') printf("\\%c", *p);
        else if (*p == '\n') fputs("\\n", stdout);
        else if (*p == '\r') fputs("\\r", stdout);
        else if (*p == '\t') fputs("\\t", stdout);
        else if (*p < 0x20 || (*p >= 0x80 && !utf8)) printf("\\u%04x", *p);
        else putchar(*p);
    }
    putchar('"');
}

// JSON has no NaN or infinity; such values print as null.
static void jsonNumber(float value) {
    // Nine significant digits are enough to print any float so that it reads back to the same
    // value.
    if (isfinite(value)) printf("%.9g", value);
    else fputs("null", stdout);
}

static void jsonTriple(const float* v) {
    putchar('[');
    for (int k = 0; k < 3; k++) {
        if (k) putchar(',');
        jsonNumber(v[k]);
    }
    putchar(']');
}

// Each file produces one JSON object on one line, with its objects first and its materials after.
static void inspectJson(const char* path, const Scene3ds* scene) {
    fputs("{\"file\":", stdout);
    jsonString(path);
    printf(",\"format\":\"%s\",\"objects\":[", inspectFormat(scene));
    for (int o = 0; o < scene->objectCount; o++) {
        const SceneObject* object = &scene->objects[o];
        if (o) putchar(',');
        fputs("{\"name\":", stdout);
        jsonString(object->name);
        // The corners count covers both the opaque faces and the transparent faces.
        printf(",\"vertices\":%d,\"faces\":%d,\"transparentFaces\":%d,\"corners\":%ld,\"uvSets\":%d,\"min\":",
               object->vertexCount, object->faceCount, object->transparentFaceCount,
               inspectCorners(object->faces, object->faceCount) +
                   inspectCorners(object->transparentFaces, object->transparentFaceCount),
               object->uvSetCount);
        InspectBox box;
        // An object with no vertices gets null for both min and max.
        bool hasBox = inspectBox(object, &box);
        if (hasBox) jsonTriple(box.min);
        else fputs("null", stdout);
        fputs(",\"max\":", stdout);
        if (hasBox) jsonTriple(box.max);
        else fputs("null", stdout);
        putchar('}');
    }
    fputs("],\"materials\":[", stdout);
    // The materials are walked along their linked list, and a comma goes before every entry except
    // the head.
    for (const Material* m = scene->materials; m; m = m->next) {
        if (m != scene->materials) putchar(',');
        fputs("{\"name\":", stdout);
        jsonString(m->name);
        fputs(",\"ambient\":", stdout);
        jsonTriple(m->ambient);
        fputs(",\"diffuse\":", stdout);
        jsonTriple(m->diffuse);
        fputs(",\"specular\":", stdout);
        jsonTriple(m->specular);
        fputs(",\"shininess\":", stdout);
        jsonNumber(m->shininess);
        fputs(",\"transparency\":", stdout);
        jsonNumber(m->transparency);
        fputs(",\"texture\":", stdout);
        jsonString(m->textureFile);
        char found[FILE_MAX_PATH + 1];
        // The short-circuit skips the lookup when there is no texture name, and found is read only
        // when the lookup succeeded; otherwise textureFound prints null.
        const bool isFound = m->textureFile && renderFindTextureFile(path, m->textureFile, found, sizeof found);
        fputs(",\"textureFound\":", stdout);
        jsonString(isFound ? found : nullptr);
        putchar('}');
    }
    fputs("]}\n", stdout);
}

// ---- text ----

static void inspectText(const char* path, const Scene3ds* scene) {
    printf("%s: %s, %d objects, %d materials\n", path, scene->format == SCENE_FORMAT_LWO2 ? "LWO2" : "3DS",
           scene->objectCount, scene->materialCount);
    for (int o = 0; o < scene->objectCount; o++) {
        const SceneObject* object = &scene->objects[o];
        printf("  object %d", o);
        if (object->name) printf(" '%s'", object->name);
        printf(": %d vertices, %d faces, %d transparent faces, %d texture coordinate sets", object->vertexCount,
               object->faceCount, object->transparentFaceCount, object->uvSetCount);
        InspectBox box;
        if (inspectBox(object, &box))
            printf(", box (%g %g %g) to (%g %g %g)", box.min[0], box.min[1], box.min[2], box.max[0], box.max[1],
                   box.max[2]);
        putchar('\n');
        // faces that name no material draw in the default colour; say so, it is a common surprise
        int bare = 0;
        // Only the opaque face array is counted here; transparent faces are not checked.
        for (int f = 0; f < object->faceCount; f++) bare += !object->faces[f].material;
        if (bare) printf("    %d faces without a material\n", bare);
    }
    int index = 0;  // in the scene's list order, newest first
    for (const Material* m = scene->materials; m; m = m->next) {
        printf("  material %d", index++);
        if (m->name) printf(" '%s'", m->name);
        else printf(" (no name)");
        printf(": ambient (%g %g %g), diffuse (%g %g %g), specular (%g %g %g), shininess %g, transparency %g, ",
               m->ambient[0], m->ambient[1], m->ambient[2], m->diffuse[0], m->diffuse[1], m->diffuse[2],
               m->specular[0], m->specular[1], m->specular[2], m->shininess, m->transparency);
        char found[FILE_MAX_PATH + 1];
        // The lookup is made from the model's path, and the message names the two places that were
        // tried.
        if (!m->textureFile) printf("no texture\n");
        else if (renderFindTextureFile(path, m->textureFile, found, sizeof found))
            printf("texture '%s', found as '%s'\n", m->textureFile, found);
        else
            printf("texture '%s', not found (looked for beside the model and as written)\n", m->textureFile);
    }
}

static const char INSPECT_USAGE[] =
    "Usage: orvanel-scene [--json] FILE...\n"
    "Prints what the engine reads from each 3DS or LWO2 file, after the same post-processing: per\n"
    "object its vertex count, its opaque and transparent faces, its texture coordinate sets and\n"
    "its bounding box; per material its colours, shininess, transparency and texture file, and\n"
    "whether that file is found (beside the model, whatever its case, or as written) and where.\n"
    "\n"
    "  --json     one JSON object per file on one line (\"textureFound\": the path, or null)\n"
    "  --help     print this text and exit\n"
    "\n"
    "Texture names are looked for from the current directory, as the engine does from the data\n"
    "directory: run it there. Exit code 1 when a file cannot be read, with the reason.\n";

int main(int argc, char** argv) {
    // --help or -h is honoured wherever it appears, before any file is read, so "model.3ds --help"
    // prints only the usage.
    for (int i = 1; i < argc; i++)
        if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
            fputs(INSPECT_USAGE, stdout);
            return 0;
        }
    bool json = false;
    int files = 0, failed = 0;
    const char* firstFailure = nullptr;
    // A --json anywhere in the arguments applies to every file, including the files named before
    // it.
    for (int i = 1; i < argc; i++) json |= strcmp(argv[i], "--json") == 0;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--json") == 0) continue;
        // A lone "-" is not treated as a switch; it is passed on as a file name.
        if (argv[i][0] == '-' && argv[i][1] != '\0')
            fatalError("Unknown switch '%s' (known: --json, --help)", argv[i]);
        files++;
        Scene3ds* scene = sceneRead(argv[i]);
        if (!scene) {
            // the reader's warning above gives the reason
            if (!failed++) firstFailure = argv[i];
            continue;
        }
        if (json) inspectJson(argv[i], scene);
        else inspectText(argv[i], scene);
        // Each file's output is written out before the next file is read.
        fflush(stdout);
        sceneFree(scene);
    }
    // Arguments that name no file at all, or no arguments, are a usage error.
    if (files == 0) fatalError("Usage: orvanel-scene [--json] FILE...");
    // Failures are reported only after every file has been tried, so one unreadable file does not
    // hide the results for the others.
    if (failed == 1) fatalError("Cannot read scene '%s'", firstFailure);
    // With several failures, only the first is named; for example, three failures give "'a.3ds'
    // and 2 more".
    if (failed > 1) fatalError("Cannot read scene '%s' and %d more", firstFailure, failed - 1);
    return 0;
}
