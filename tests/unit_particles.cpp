// The particle system without a GL context: creation and the physics step; the pixel reader of
// particleTex and paintex on every layout a picture texture has; pathway's release step against
// the plain per-frame walk over every release time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/config.h"
#include "kernel/engine.h"
#include "resources/particles.h"
#include "resources/random.h"
#include "resources/spline.h"
#include "resources/texture.h"
#include "resources/texture_pixels.h"
#include "sections/sections.h"
#include "test_support.h"

namespace {

TEST(ParticleSystem, StartsZeroedWithItsSize) {
    ParticleSystem* system = particleSystemCreate(3, 0.25f);
    ASSERT_EQ(system->count, 3);
    EXPECT_FLOAT_EQ(system->size, 0.25f);
    EXPECT_EQ(system->textureCount, 0);
    for (int i = 0; i < 3; i++) {
        const Particle& p = system->particles[i];
        EXPECT_EQ(p.active, 0);
        EXPECT_EQ(p.life, 0.0f);
        EXPECT_EQ(p.colour[3], 0.0f);
    }
    EXPECT_NE(particleSystemCreate(0, 1.0f)->particles, nullptr);
}

TEST(ParticleSystem, UpdateMovesByTheOldVelocityAndFadesByTheLifeLeft) {
    struct Case {
        const char* name;
        int active;
        float life, dt;
        int activeAfter;
        float lifeAfter, alphaAfter;
    } cases[] = {
        {"alive", 1, 1.0f, 0.5f, 1, 0.5f, 0.0f},          // alpha 1 - 0.5 / 0.5
        {"life 0 left", 1, 0.5f, 0.5f, 1, 0.0f, 1.0f},    // no rate to fade by: alpha kept
        {"died", 1, 0.25f, 0.5f, 0, -0.25f, 3.0f},        // alpha 1 - 0.5 / -0.25, step still made
        {"inactive", 0, 1.0f, 0.5f, 0, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParticleSystem* system = particleSystemCreate(1, 1.0f);
        Particle* p = &system->particles[0];
        p->active = c.active;
        p->life = c.life;
        particleSetPosition(system, 0, 1.0f, 2.0f, 3.0f);
        particleSetVelocity(system, 0, 1.0f, 0.0f, 0.0f);
        particleSetAcceleration(system, 0, 0.0f, 1.0f, 0.0f);
        particleSetColour(system, 0, 0.1f, 0.2f, 0.3f, 1.0f);
        EXPECT_EQ(particleSystemUpdate(c.dt, system), c.active - c.activeAfter) << "deactivated";
        EXPECT_EQ(p->active, c.activeAfter);
        EXPECT_FLOAT_EQ(p->life, c.lifeAfter);
        EXPECT_FLOAT_EQ(p->colour[3], c.alphaAfter);
        EXPECT_FLOAT_EQ(p->colour[0], 0.1f);
        const float moved = c.active ? 0.5f : 0.0f;
        EXPECT_FLOAT_EQ(p->position[0], 1.0f + moved);
        EXPECT_FLOAT_EQ(p->position[1], 2.0f);
        EXPECT_FLOAT_EQ(p->velocity[0], 1.0f);
        EXPECT_FLOAT_EQ(p->velocity[1], moved);
    }
}

// A restart goes back to the numbers after loading, not to the seeds: the replay draws what the
// first pass drew after loading.
TEST(Random, ReplayGoesBackToThePointMarkedAfterLoading) {
    randomSeed(0, 0);
    for (int i = 0; i < 5; i++) randomNext();  // loading
    randomMarkReplayPoint();
    std::vector<uint32_t> first;
    for (int i = 0; i < 4; i++) first.push_back(randomNext());
    randomSeed(0, 0);  // the restart's clock reset
    randomReplay();
    for (uint32_t expected : first) EXPECT_EQ(randomNext(), expected);
}

class TexturePixels : public ::testing::Test {
protected:
    TempDir dir;
    void SetUp() override {
        engine.batch = 1;
        config.texture_detail = 5;
    }
};

// A pixel whose three channels tell its place and are all different.
Rgba placePixel(int x, int y) {
    return Rgba{(uint8_t)(200 + x), (uint8_t)(100 + y), (uint8_t)(10 + x + y), 255};
}

// Pictures as textureLoad keeps them: a TGA is stored blue first; 5 pixels of 3 bytes make rows
// padded from 15 to 16 bytes.
TEST_F(TexturePixels, ReadPicturesInTheirStoredLayout) {
    for (bool alpha : {false, true}) {
        SCOPED_TRACE(alpha ? "32 bits" : "24 bits");
        std::string name = alpha ? "rgba.tga" : "rgb.tga";
        writeTgaPicture(dir.file(name), 5, 3, placePixel, alpha);
        int index;
        {
            ScopedChdir cd(dir.path);
            index = textureLoad(name.c_str());
        }
        const Texture* t = textureTable.slots[index];
        ASSERT_EQ(t->components, alpha ? 4 : 3);
        ASSERT_EQ(t->format, (GLenum)(alpha ? GL_BGRA_EXT : GL_BGR_EXT));
        for (int y = 0; y < 3; y++)
            for (int x = 0; x < 5; x++) {
                uint8_t rgb[3];
                texturePixelRGB(index, x, y, rgb);
                Rgba want = placePixel(x, y);
                EXPECT_EQ(rgb[0], want.r) << x << "," << y;
                EXPECT_EQ(rgb[1], want.g) << x << "," << y;
                EXPECT_EQ(rgb[2], want.b) << x << "," << y;
            }
    }
}

// Red-first and one-byte layouts, written straight into padded rows.
TEST_F(TexturePixels, ReadRedFirstAndLuminanceRows) {
    int rgb = textureCreateEmpty(3, 2, GL_RGB, 3);
    int grey = textureCreateEmpty(3, 2, GL_LUMINANCE, 1);
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 3; x++) {
            unsigned char* p = textureTable.slots[rgb]->pixels + y * 12 + x * 3;
            p[0] = (unsigned char)(10 * x + y);
            p[1] = 77;
            p[2] = (unsigned char)(200 + x);
            textureTable.slots[grey]->pixels[y * 4 + x] = (unsigned char)(30 + 10 * y + x);
        }
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 3; x++) {
            uint8_t out[3];
            texturePixelRGB(rgb, x, y, out);
            EXPECT_EQ(out[0], 10 * x + y);
            EXPECT_EQ(out[1], 77);
            EXPECT_EQ(out[2], 200 + x);
            texturePixelRGB(grey, x, y, out);
            for (int c = 0; c < 3; c++) EXPECT_EQ(out[c], 30 + 10 * y + x);
        }
}

// Particle i of the plain walk: release times i / rate added up from 0, the path evaluated at
// every one of them up to now, the inactive particles placed.
void plainRelease(ParticleSystem* system, const Spline* path, float rate, float now) {
    float s = 0.0f;
    for (int i = 0; s <= now && i < system->count; i++) {
        float c[SPLINE_MAX_CHANNELS] = {};
        splineEvaluate(path, c, s);
        Particle* p = &system->particles[i];
        if (!p->active) {
            p->active = 1;
            for (int k = 0; k < 3; k++) p->position[k] = c[k];
        }
        s += 1.0f / rate;
    }
}

TEST(PathwayTrail, ReleasesWhatThePlainWalkReleasesAtEveryFrame) {
    TempDir dir;
    dir.write("path.spl", "0 0 0\n3 -1 2\n1 4 -2\n-5 2 7\n");
    Spline* path = splineLoad(dir.file("path.spl").c_str());
    splineSetDuration(path, 9.0f, "path.spl");
    const float rate = 7.3f;
    const int count = (int)(9.0f * rate);

    PathwayTrail trail;
    pathwayTrailCreate(&trail, count, 1.0f, rate);
    ParticleSystem* plain = particleSystemCreate(count, 1.0f);
    // frames of uneven length, a frame that goes back and frames past the last release
    std::vector<float> frames;
    for (float t = 0.0f; t < 10.0f; t += 0.0731f) frames.push_back(t);
    frames.insert(frames.begin() + 40, 1.0f);
    int frame = 0;
    for (float now : frames) {
        // particles die: some that are out, and some not yet released
        if (frame % 7 == 3)
            for (int i = frame % 5; i < count; i += 9) {
                trail.deactivated += trail.system->particles[i].active;
                trail.system->particles[i].active = plain->particles[i].active = 0;
            }
        pathwayTrailRelease(&trail, path, now);
        plainRelease(plain, path, rate, now);
        for (int i = 0; i < count; i++) {
            const Particle& a = trail.system->particles[i];
            const Particle& b = plain->particles[i];
            ASSERT_EQ(a.active, b.active) << "particle " << i << " at " << now;
            for (int k = 0; k < 3; k++) ASSERT_EQ(a.position[k], b.position[k]) << "particle " << i << " at " << now;
        }
        frame++;
    }
    EXPECT_EQ(trail.released, count);
}

}  // namespace
