// The renderer's parts that need no GL: the texels of the normalisation cube map.
#include <gtest/gtest.h>
#include <math.h>

#include "scene/render.h"

// Texel (row i, column j) of each face points through its centre, c(k) = k + 0.5 - 16 across the
// face and 16 out of it; the bytes are the unit direction mapped from [-1, 1] to [0, 255].
TEST(NormalizationCubeMap, TexelsHoldTheUnitDirectionThroughTheirCentres) {
    struct Case {
        int face, row, column;
        float x, y, z;
    } cases[] = {
        {0, 0, 0, 16, 15.5f, 15.5f},     // +x: (16, -c(i), -c(j))
        {0, 31, 31, 16, -15.5f, -15.5f},
        {1, 0, 31, -16, 15.5f, 15.5f},   // -x: (-16, -c(i), c(j))
        {2, 5, 20, 4.5f, 16, -10.5f},    // +y: (c(j), 16, c(i))
        {3, 5, 20, 4.5f, -16, 10.5f},    // -y: (c(j), -16, -c(i))
        {4, 16, 15, -0.5f, -0.5f, 16},   // +z: (c(j), -c(i), 16)
        {5, 16, 15, 0.5f, -0.5f, -16},   // -z: (-c(j), -c(i), -16)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("face " + std::to_string(c.face) + " row " + std::to_string(c.row) + " column " +
                     std::to_string(c.column));
        unsigned char rgb[3];
        normalizationCubeTexel(c.face, c.row, c.column, rgb);
        float length = sqrtf(c.x * c.x + c.y * c.y + c.z * c.z);
        const float d[3] = {c.x / length, c.y / length, c.z / length};
        for (int i = 0; i < 3; i++) EXPECT_NEAR(rgb[i], (d[i] * 0.5f + 0.5f) * 255.0f, 1.0f) << "channel " << i;
    }
}
