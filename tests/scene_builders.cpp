// Tiny writers of 3DS and LWO2 files for the scene tests.
#include "scene_builders.h"

#include <string.h>

#include <fstream>

#include <gtest/gtest.h>

// Only the low 16 bits are kept and the low byte comes first, so 0x1234 becomes the bytes 0x34
// then 0x12.
std::string le16(uint32_t value) {
    return std::string{(char)(value & 0xFF), (char)((value >> 8) & 0xFF)};
}

// The low half is written before the high half, so le32(3) gives the bytes 03 00 00 00.
std::string le32(uint32_t value) {
    return le16(value & 0xFFFF) + le16(value >> 16);
}

std::string lef(float value) {
    uint32_t bits;
    // memcpy takes the float's bit pattern as an integer, which le32 then writes low byte first.
    memcpy(&bits, &value, sizeof bits);
    return le32(bits);
}

std::string cstr(const std::string& text) {
    return text + std::string(1, '\0');
}

// The length counts the 6-byte header (2 for the id, 4 for the length) as well as the body, so a
// 4-byte body is given length 10.
std::string chunk3ds(uint16_t id, const std::string& body) {
    return le16(id) + le32((uint32_t)body.size() + 6) + body;
}

std::string vertices3ds(const std::vector<std::vector<float>>& positions) {
    std::string body = le16((uint32_t)positions.size());
    // Each position must hold at least three values, because p[0] to p[2] are read without a
    // check.
    for (const auto& p : positions) body += lef(p[0]) + lef(p[1]) + lef(p[2]);
    return chunk3ds(0x4110, body);
}

std::string faces3ds(const std::vector<Tri>& faces, const std::string& nested) {
    std::string body = le16((uint32_t)faces.size());
    // Each face record is four u16 values: the three corner indices and a flags word, which is
    // always 7 here.
    for (const Tri& f : faces) body += le16(f.a) + le16(f.b) + le16(f.c) + le16(7);
    // The nested chunks follow the face records inside the same chunk, so their bytes count toward
    // this chunk's length.
    return chunk3ds(0x4120, body + nested);
}

std::string group3ds(const std::string& material, const std::vector<uint16_t>& faces) {
    // The body holds the material name with its zero, then the face count, then one u16 face index
    // for each face.
    std::string body = cstr(material) + le16((uint32_t)faces.size());
    for (uint16_t f : faces) body += le16(f);
    return chunk3ds(0x4130, body);
}

std::string texcoords3ds(const std::vector<std::vector<float>>& uvs) {
    std::string body = le16((uint32_t)uvs.size());
    // given as drawn (t = 0 at the picture's top row); files hold v = 1 - t, as modellers write them
    for (const auto& uv : uvs) body += lef(uv[0]) + lef(1.0f - uv[1]);
    return chunk3ds(0x4140, body);
}

std::string object3ds(const std::string& name, const std::string& meshChunks) {
    return chunk3ds(0x4000, cstr(name) + chunk3ds(0x4100, meshChunks));
}

std::string material3ds(const std::string& name, float transparency, const std::string& map,
                        const std::string& extra) {
    std::string body = chunk3ds(0xA000, cstr(name));
    // The fraction is written as a rounded percentage: 0.25 gives 25.5, which truncates to 25. A
    // transparency of 0 leaves the chunk out.
    if (transparency != 0) body += chunk3ds(0xA050, chunk3ds(0x0030, le16((uint32_t)(transparency * 100 + 0.5f))));
    if (!map.empty()) body += chunk3ds(0xA200, chunk3ds(0xA300, cstr(map)));
    // `extra` goes after the name, transparency and map chunks, inside the same 0xAFFF chunk.
    return chunk3ds(0xAFFF, body + extra);
}

std::string file3ds(const std::string& body) {
    return chunk3ds(0x4D4D, chunk3ds(0x0002, le32(3)) + chunk3ds(0x3D3D, body));
}

std::string be16(uint32_t value) {
    return std::string{(char)((value >> 8) & 0xFF), (char)(value & 0xFF)};
}

std::string be32(uint32_t value) {
    return be16(value >> 16) + be16(value & 0xFFFF);
}

std::string bef(float value) {
    uint32_t bits;
    memcpy(&bits, &value, sizeof bits);
    return be32(bits);
}

// Indices from 0xFF00 up take four bytes with 0xFF as the first byte, so 0x12345 becomes FF 01 23
// 45.
std::string vx(uint32_t index) {
    if (index < 0xFF00) return be16(index);
    return be32(0xFF000000u | index);
}

std::string s0(const std::string& text) {
    std::string out = cstr(text);
    // The padding makes the length even: "grey" plus its zero is 5 bytes and becomes 6, and ""
    // becomes two zero bytes.
    if (out.size() % 2) out += '\0';
    return out;
}

std::string chunkIff(const char* id, const std::string& body) {
    std::string out = std::string(id, 4) + be32((uint32_t)body.size()) + body;
    // The size field holds the body size without the pad byte, so a 3-byte body gives size 3 but
    // takes 12 bytes in all.
    if (body.size() % 2) out += '\0';
    return out;
}

std::string subChunk(const char* id, const std::string& body) {
    return std::string(id, 4) + be16((uint32_t)body.size()) + body;
}

std::string pnts(const std::vector<std::vector<float>>& points) {
    std::string body;
    for (const auto& p : points) body += bef(p[0]) + bef(p[1]) + bef(p[2]);
    return chunkIff("PNTS", body);
}

std::string pols(const std::vector<std::vector<uint32_t>>& polygons, const char* type) {
    // The 4-character type opens the body. Each polygon then adds its corner count as a U2,
    // followed by its indices in vx form.
    std::string body = type;
    for (const auto& polygon : polygons) {
        body += be16((uint32_t)polygon.size());
        for (uint32_t point : polygon) body += vx(point);
    }
    return chunkIff("POLS", body);
}

std::string ptag(const std::vector<std::pair<uint32_t, uint32_t>>& polygonTag) {
    std::string body = "SURF";
    // Each pair is a polygon index and then a tag index, both in vx form, under the SURF tag type.
    for (const auto& pt : polygonTag) body += vx(pt.first) + vx(pt.second);
    return chunkIff("PTAG", body);
}

std::string tags(const std::vector<std::string>& names) {
    std::string body;
    for (const std::string& name : names) body += s0(name);
    return chunkIff("TAGS", body);
}

std::string surf(const std::string& name, const std::string& subChunks) {
    // The empty s0 is the two zero bytes of an empty name, placed between the surface name and the
    // sub-chunks.
    return chunkIff("SURF", s0(name) + s0("") + subChunks);
}

std::string clipStill(uint32_t index, const std::string& file) {
    return chunkIff("CLIP", be32(index) + subChunk("STIL", s0(file)));
}

static std::string uvMap(const char* id, const std::string& name, const std::vector<UvMapEntry>& entries,
                         bool perPolygon) {
    std::string body = std::string("TXUV") + be16(2) + s0(name);
    for (const UvMapEntry& e : entries) {
        body += vx(e.point);
        // Only VMAD entries carry a polygon index; VMAP entries have just the point and the two
        // values.
        if (perPolygon) body += vx(e.polygon);
        body += bef(e.u) + bef(1.0f - e.v);  // as texcoords3ds: the file holds v = 1 - t
    }
    return chunkIff(id, body);
}

std::string vmap(const std::string& name, const std::vector<UvMapEntry>& entries) {
    return uvMap("VMAP", name, entries, false);
}

std::string vmad(const std::string& name, const std::vector<UvMapEntry>& entries) {
    return uvMap("VMAD", name, entries, true);
}

std::string layr() {
    return chunkIff("LAYR", be16(0) + be16(0) + bef(0) + bef(0) + bef(0) + s0("layer"));
}

std::string fileLwo2(const std::string& chunks) {
    // The FORM size also counts the 4 bytes of "LWO2", hence the +4.
    return "FORM" + be32((uint32_t)chunks.size() + 4) + "LWO2" + chunks;
}

Scene3ds* readScene(const std::string& path, const std::string& bytes, std::string* warnings) {
    // The stream is a temporary, so it closes and flushes at the end of this statement, before
    // sceneRead opens the file.
    std::ofstream(path, std::ios::binary) << bytes;
    testing::internal::CaptureStderr();
    Scene3ds* scene = sceneRead(path.c_str());
    // Capture covers only sceneRead; ending it here stops output from other code from counting
    // toward the warnings.
    std::string text = testing::internal::GetCapturedStderr();
    if (warnings) *warnings = text;
    return scene;
}

int warningLines(const std::string& text) {
    int count = 0;
    // Each search starts one past the last match, so every "Warning:" is counted, even two on one
    // line.
    for (size_t at = text.find("Warning:"); at != std::string::npos; at = text.find("Warning:", at + 1)) count++;
    return count;
}
