// Three-component float vectors and the few operations the camera, the renderer and the particles share.
#pragma once

struct Vector3 {
    float x, y, z;
};

// sqrt(x² + y² + z²), summed in double precision.
float vecLength(const Vector3* v);

// Scales v to unit length in place; the zero vector stays zero.
void vecNormalize(Vector3* v);

// out = a + b. `out` may be a or b.
void vecAdd(const Vector3* a, const Vector3* b, Vector3* out);

// out = b - a: the vector from point a to point b. `out` may be a or b.
void vecFromTo(const Vector3* a, const Vector3* b, Vector3* out);

// out = s * v. `out` may be v.
void vecScale(const Vector3* v, float s, Vector3* out);
