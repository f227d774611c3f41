// Object layer scripts: "{" opens a drawing pass, keyword lines fill the pass opened last.
#include "scene/object_layers.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "core/report.h"
#include "core/text.h"
#include "platform/file.h"
#include "resources/texture.h"

#define LAYER_MAX_LINE_WIDTH 64.0

// Where errors point.
struct LayerReader {
    const char* path;
    int line;  // physical line number, from 1
};

typedef void (*LayerKeywordHandler)(const LayerReader* reader, ObjectLayer* layer, const char* value);

struct LayerKeyword {
    const char* name;
    LayerKeywordHandler handle;
};

[[noreturn]] static void layerFail(const LayerReader* reader, const char* message) {
    scriptError(message, reader->path, reader->line);
}

// "WHAT 'WORD'" for a word the reader does not know, and what it takes.
[[noreturn]] static void layerFailWord(const LayerReader* reader, const char* what, const char* word,
                                       const char* takes = "") {
    char message[SCRIPT_WORD_SIZE + 128];
    snprintf(message, sizeof message, "%s '%s'%s", what, word, takes);
    layerFail(reader, message);
}

[[noreturn]] static void layerFailLimit(const LayerReader* reader, const char* what, int limit) {
    char message[128];
    snprintf(message, sizeof message, "%s too long (limited to %d characters)", what, limit);
    layerFail(reader, message);
}

static char* layerCopy(const char* text) {
    char* copy = strdup(text);
    if (!copy) fatalError("Out of memory");
    return copy;
}

static void layerKeywordMode(const LayerReader* reader, ObjectLayer* layer, const char* value) {
    int mode = renderModeByName(value);
    if (mode < 0) layerFailWord(reader, "Unknown render mode", value);
    layer->mode = mode;
}

static void layerKeywordBlend(const LayerReader* reader, ObjectLayer* layer, const char* value) {
    int src, dst;
    char fault[TEXT_FAULT_SIZE];
    if (const char* error = parseBlendValue(value, &src, &dst, fault)) layerFail(reader, error);
    layer->blendSrc = (GLenum)src;
    layer->blendDst = (GLenum)dst;
    layer->blendEnabled = 1;
}

static void layerKeywordAlpha(const LayerReader* reader, ObjectLayer* layer, const char* value) {
    int func;
    float from, to;
    char fault[TEXT_FAULT_SIZE];
    if (const char* error = parseAlphaValue(value, &func, &from, &to, fault)) layerFail(reader, error);
    layer->alphaFunc = (GLenum)func;
    layer->alphaFrom = from;
    layer->alphaTo = to;
    layer->alphaEnabled = 1;
}

static void layerKeywordColor(const LayerReader* reader, ObjectLayer* layer, const char* value) {
    float c[4];
    char fault[TEXT_FAULT_SIZE];
    int count = parseFloatVector(value, c, 4, fault);
    if (count == TEXT_NOT_A_NUMBER) layerFail(reader, fault);
    if (count != 4) layerFailWord(reader, "Invalid color", value, " (four numbers: red, green, blue, alpha)");
    memcpy(layer->color, c, sizeof c);
}

// The picture is loaded once the whole file is read: a cell layer's ramp is uploaded as a
// one-dimensional texture, and its "mode" line may come after the "texture" line.
static void layerKeywordTexture(const LayerReader*, ObjectLayer* layer, const char* value) {
    free(layer->textureFile);
    layer->textureFile = layerCopy(value);
}

static void layerKeywordCullFace(const LayerReader* reader, ObjectLayer* layer, const char* value) {
    if (strcasecmp(value, "front") == 0) layer->cullFace = GL_FRONT;
    else if (strcasecmp(value, "back") == 0) layer->cullFace = GL_BACK;
    else layerFailWord(reader, "Invalid cullface", value, " (front or back)");
    layer->cullEnabled = 1;
}

static void layerKeywordLineWidth(const LayerReader* reader, ObjectLayer* layer, const char* value) {
    double width;
    char fault[TEXT_FAULT_SIZE];
    if (!parseNumberValue(value, &width, fault)) layerFail(reader, fault);
    // GL refuses a width of 0 or less on every frame drawn
    if (!(width > 0.0 && width <= LAYER_MAX_LINE_WIDTH)) {
        char message[96];
        snprintf(message, sizeof message, "Line width %g out of range (above 0 to %g)", width, LAYER_MAX_LINE_WIDTH);
        layerFail(reader, message);
    }
    layer->lineWidth = (float)width;
}

static void layerKeywordNode(const LayerReader*, ObjectLayer* layer, const char* value) {
    free(layer->node);
    layer->node = layerCopy(value);
}

static const LayerKeyword layerKeywords[] = {
    {"mode", layerKeywordMode},         {"blend", layerKeywordBlend},
    {"alpha", layerKeywordAlpha},       {"color", layerKeywordColor},
    {"texture", layerKeywordTexture},   {"cullface", layerKeywordCullFace},
    {"linewidth", layerKeywordLineWidth}, {"node", layerKeywordNode},
};

static void layerReadKeywordLine(const LayerReader* reader, ObjectLayer* layer, const char* line) {
    char key[SCRIPT_WORD_SIZE], value[SCRIPT_WORD_SIZE];
    if (!splitKeyValue(line, key, value)) layerFailLimit(reader, key[0] ? "Value" : "Key", SCRIPT_WORD_SIZE - 1);
    // blanks at the end of a line belong to no name
    size_t length = strlen(value);
    while (length > 0 && (value[length - 1] == ' ' || value[length - 1] == '\t')) value[--length] = '\0';
    for (const LayerKeyword& keyword : layerKeywords)
        if (strcasecmp(key, keyword.name) == 0) {
            keyword.handle(reader, layer, value);
            return;
        }
    layerFailWord(reader, "Unknown layer variable", key);
}

static ObjectLayer* layerNew() {
    ObjectLayer* layer = (ObjectLayer*)calloc(1, sizeof(ObjectLayer));
    if (!layer) fatalError("Out of memory");
    layer->lineWidth = 1.0f;
    return layer;
}

// A line without a line end is either the file's last line or one that did not fit.
static void layerCheckLineLength(const LayerReader* reader, const char* buffer, FileHandle* file) {
    if (memchr(buffer, '\n', SCRIPT_LINE_SIZE) || memchr(buffer, '\r', SCRIPT_LINE_SIZE)) return;
    unsigned char next;
    if (fileRead(&next, 1, 1, file) == 1) layerFailLimit(reader, "Line", SCRIPT_LINE_SIZE - 1);
}

static void layerLoadTextures(ObjectLayer* first) {
    for (ObjectLayer* layer = first; layer; layer = layer->next) {
        if (!layer->textureFile) continue;
        const int ramp = layer->mode == RENDER_CELL;
        layer->texture = ramp ? textureLoadRamp(layer->textureFile) : textureLoad(layer->textureFile);
        textureSetFlags(layer->texture, OBJECT_LAYER_TEXTURE_FLAGS | (ramp ? TEX_1D : 0));
        textureUpload(layer->texture);
    }
}

ObjectLayer* loadObjectLayers(const char* path) {
    FileHandle* file = fileOpen(path, "rt");
    if (!file) fatalError("Error loading '%s'", path);
    LayerReader reader = {path, 1};
    ObjectLayer* first = nullptr;
    ObjectLayer* last = nullptr;
    char buffer[SCRIPT_LINE_SIZE];
    // cleared before each read so that the line end test never sees an earlier line
    memset(buffer, 0, sizeof buffer);
    while (readScriptLine(buffer, SCRIPT_LINE_SIZE, file)) {
        layerCheckLineLength(&reader, buffer, file);
        // the first character alone decides: leading blanks are not skipped
        switch (buffer[0]) {
        case ';': case '\n': case '\r': case '}':
            break;
        case '{': {
            // a keyword on the brace's line would be lost
            const char after = buffer[1 + strspn(buffer + 1, " \t")];
            if (after != '\0' && after != '\r' && after != '\n' && after != ';')
                layerFail(&reader, "Text after '{' (a keyword goes on a line of its own)");
            ObjectLayer* layer = layerNew();
            if (last) last->next = layer;
            else first = layer;
            last = layer;
            break;
        }
        default:
            // keyword lines before the first layer are ignored
            if (last) layerReadKeywordLine(&reader, last, buffer);
            break;
        }
        reader.line++;
        memset(buffer, 0, sizeof buffer);
    }
    fileClose(file);
    // without a pass the object would silently not be drawn
    if (!first) scriptError("No drawing pass (a '{' line opens one)", path, reader.line - 1 > 0 ? reader.line - 1 : 1);
    layerLoadTextures(first);
    return first;
}
