// The particle system: creation, setters, the physics step and drawing as billboards.
#include "resources/particles.h"

#include <assert.h>
#include <stdlib.h>

#include "core/report.h"
#include "resources/billboard.h"
#include "resources/texture.h"

ParticleSystem* particleSystemCreate(int count, float size) {
    assert(count >= 0 && count <= PARTICLE_MAX_COUNT);
    ParticleSystem* system = (ParticleSystem*)calloc(1, sizeof(ParticleSystem));
    // one element at least, so that an empty system still has an array that is not null
    Particle* particles = (Particle*)calloc(count > 0 ? (size_t)count : 1, sizeof(Particle));
    if (!system || !particles) fatalError("Out of memory for %d particles", count);
    system->particles = particles;
    system->count = count;
    system->size = size;
    return system;
}

void particleSystemUploadTextures(ParticleSystem* system) {
    for (int i = 0; i < system->textureCount; i++) textureUpload(system->textures[i]);
}

static void particleSet3(float* field, float x, float y, float z) {
    field[0] = x;
    field[1] = y;
    field[2] = z;
}

void particleSetPosition(ParticleSystem* system, int index, float x, float y, float z) {
    particleSet3(system->particles[index].position, x, y, z);
}

void particleSetVelocity(ParticleSystem* system, int index, float x, float y, float z) {
    particleSet3(system->particles[index].velocity, x, y, z);
}

void particleSetAcceleration(ParticleSystem* system, int index, float x, float y, float z) {
    particleSet3(system->particles[index].acceleration, x, y, z);
}

void particleSetColour(ParticleSystem* system, int index, float r, float g, float b, float a) {
    float* colour = system->particles[index].colour;
    colour[0] = r;
    colour[1] = g;
    colour[2] = b;
    colour[3] = a;
}

int particleSystemUpdate(float dt, ParticleSystem* system) {
    int deactivated = 0;
    for (int i = 0; i < system->count; i++) {
        Particle* p = &system->particles[i];
        if (!p->active) continue;
        for (int k = 0; k < 3; k++) {
            p->position[k] += p->velocity[k] * dt;
            p->velocity[k] += p->acceleration[k] * dt;
        }
        p->life -= dt;
        if (p->life < 0.0f) {
            p->active = 0;
            deactivated++;
        }
        // a life of exactly 0 has no rate to fade by: the particle keeps its alpha for the one
        // more step it stays active
        if (p->life != 0.0f) p->colour[3] -= dt / p->life;
    }
    return deactivated;
}

void particleSystemRender(const ParticleSystem* system) {
    BillboardAxes axes;
    billboardAxesFromModelview(system->size, &axes);
    billboardBegin();
    for (int i = 0; i < system->count; i++) {
        const Particle* p = &system->particles[i];
        if (!p->active) continue;
        billboardTexture(system->textures[p->textureSlot]);
        billboardAdd(&axes, p->position, p->colour);
    }
    billboardEnd();
}
