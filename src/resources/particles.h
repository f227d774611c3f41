// The particle system: a fixed array of textured, coloured billboards with a physics step
// (velocity, acceleration, a life time that fades the particle out).
#pragma once

#include <stdint.h>

// The most particles one section may ask for; more is a script error, not a wish.
#define PARTICLE_MAX_COUNT 4000000

// Sixteen words of 32 bits.
struct Particle {
    int32_t active;        // non-zero: drawn and updated
    int32_t textureSlot;   // index into the system's textures
    float position[3];
    float velocity[3];     // units per second
    float acceleration[3]; // units per second squared
    float life;            // seconds left
    float colour[4];       // RGBA for glColor4f
};

struct ParticleSystem {
    Particle* particles;  // zero-filled at creation
    int32_t count;        // fixed at creation
    int32_t* textures;    // texture slots the particles choose from; filled by the owner
    int32_t textureCount;
    float size;           // half the side of a billboard, in units of the current modelview
};

// A system of `count` (0 to PARTICLE_MAX_COUNT) zeroed particles; textures are left to the
// owner. Lives until exit.
ParticleSystem* particleSystemCreate(int count, float size);

// textureUpload of each of the system's textures, in order.
void particleSystemUploadTextures(ParticleSystem* system);

// Setters of particle `index`, which must be below the count.
void particleSetPosition(ParticleSystem* system, int index, float x, float y, float z);
void particleSetVelocity(ParticleSystem* system, int index, float x, float y, float z);
void particleSetAcceleration(ParticleSystem* system, int index, float x, float y, float z);
void particleSetColour(ParticleSystem* system, int index, float r, float g, float b, float a);

// One physics step of dt seconds for every active particle: position by the old velocity,
// velocity by the acceleration, life down by dt (below 0 deactivates), alpha down by dt / life.
// Returns how many particles it deactivated.
int particleSystemUpdate(float dt, ParticleSystem* system);

// Draws every active particle as a billboard in the current modelview, with depth writes off;
// consecutive particles of one texture share a bind.
void particleSystemRender(const ParticleSystem* system);
