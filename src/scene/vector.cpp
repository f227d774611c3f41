// Three-component float vectors: length, normalisation, sum, difference and scaling.
#include "scene/vector.h"

#include <math.h>

float vecLength(const Vector3* v) {
    double x = v->x, y = v->y, z = v->z;
    return (float)sqrt(x * x + y * y + z * z);
}

void vecNormalize(Vector3* v) {
    float length = vecLength(v);
    // the reciprocal of zero would turn the zero vector into NaNs
    if (length == 0.0f) return;
    float scale = 1.0f / length;
    v->x *= scale;
    v->y *= scale;
    v->z *= scale;
}

// Each component reads only the same component of the inputs, so `out` may alias them.
void vecAdd(const Vector3* a, const Vector3* b, Vector3* out) {
    out->x = a->x + b->x;
    out->y = a->y + b->y;
    out->z = a->z + b->z;
}

void vecFromTo(const Vector3* a, const Vector3* b, Vector3* out) {
    out->x = b->x - a->x;
    out->y = b->y - a->y;
    out->z = b->z - a->z;
}

void vecScale(const Vector3* v, float s, Vector3* out) {
    out->x = s * v->x;
    out->y = s * v->y;
    out->z = s * v->z;
}
