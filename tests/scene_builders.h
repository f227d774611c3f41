// Tiny writers of 3DS and LWO2 files for the scene tests: chunks from bytes, so that tests can
// make both sound files and every kind of damaged one.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "scene/scene.h"

// ---- 3DS (little-endian chunks: u16 id, u32 length including the 6-byte header) ----
std::string le16(uint32_t value);
std::string le32(uint32_t value);
std::string lef(float value);
std::string cstr(const std::string& text);  // text and its terminating zero
std::string chunk3ds(uint16_t id, const std::string& body);

struct Tri {
    uint16_t a, b, c;
};
// 0x4110: count and the positions as the file holds them (x, y, z with Z up).
std::string vertices3ds(const std::vector<std::vector<float>>& positions);
// 0x4120 with its records, followed inside it by `nested` (material groups).
std::string faces3ds(const std::vector<Tri>& faces, const std::string& nested = "");
std::string group3ds(const std::string& material, const std::vector<uint16_t>& faces);  // 0x4130
// 0x4140; each (u, t) as drawn, t = 0 at the top row: the file gets v = 1 - t, as exporters write
std::string texcoords3ds(const std::vector<std::vector<float>>& uvs);
// 0x4000 named object with one 0x4100 mesh holding `meshChunks`.
std::string object3ds(const std::string& name, const std::string& meshChunks);
// 0xAFFF material: name, optional transparency percentage (int chunk) and map file.
std::string material3ds(const std::string& name, float transparency = 0, const std::string& map = "",
                        const std::string& extra = "");
// 0x4D4D main chunk with one 0x3D3D editor chunk holding `body`.
std::string file3ds(const std::string& body);

// ---- LWO2 (big-endian IFF) ----
std::string be16(uint32_t value);
std::string be32(uint32_t value);
std::string bef(float value);
std::string vx(uint32_t index);                  // 2 bytes below 0xFF00, else 0xFF and 3 bytes
std::string s0(const std::string& text);         // zero-terminated, padded to an even length
std::string chunkIff(const char* id, const std::string& body);  // U4 size, pad byte when odd
std::string subChunk(const char* id, const std::string& body);  // U2 length
std::string pnts(const std::vector<std::vector<float>>& points);
std::string pols(const std::vector<std::vector<uint32_t>>& polygons, const char* type = "FACE");
std::string ptag(const std::vector<std::pair<uint32_t, uint32_t>>& polygonTag);
std::string tags(const std::vector<std::string>& names);
std::string surf(const std::string& name, const std::string& subChunks);
std::string clipStill(uint32_t index, const std::string& file);
struct UvMapEntry {
    uint32_t point;
    uint32_t polygon;  // VMAD only
    float u, v;  // v as drawn (t); the file gets 1 - v, as with texcoords3ds
};
std::string vmap(const std::string& name, const std::vector<UvMapEntry>& entries);
std::string vmad(const std::string& name, const std::vector<UvMapEntry>& entries);
std::string layr();
std::string fileLwo2(const std::string& chunks);

// ---- reading back ----
// Writes `bytes` to a file in `dir` and reads it with sceneRead; the warnings printed meanwhile
// go to *warnings when given.
Scene3ds* readScene(const std::string& path, const std::string& bytes, std::string* warnings = nullptr);
// The number of "Warning:" lines in a captured standard error.
int warningLines(const std::string& text);
