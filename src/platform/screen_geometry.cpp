// Where on the back buffer the sections draw, from the video variables: below the window code and
// the GL state, which both recompute it.
#include "platform/screen_geometry.h"

#include <math.h>

#include "core/config.h"

int viewX, viewY, viewWidth, viewHeight;
float texCoordMaxS, texCoordMaxT;
int stretchHeight;
float aspectRatio = 16.0f / 9.0f;

void videoComputeGeometry() {
    if (config.gl_lowquality) {
        viewX = viewY = 0;
        viewWidth = config.gl_rttWidth;
        viewHeight = config.gl_rttHeight;
        stretchHeight = (int)ceilf((float)config.gl_width / aspectRatio);
        texCoordMaxS = texCoordMaxT = 1.0f;
        return;
    }
    viewX = 0;
    viewWidth = config.gl_width;
    if (config.gl_panoramic) {
        viewHeight = (int)ceilf((float)config.gl_width / aspectRatio);
        viewY = (int)((float)(config.gl_height - viewHeight) * 0.5f);
    } else {
        viewHeight = config.gl_height;
        viewY = 0;
    }
    texCoordMaxS = (float)viewWidth / (float)config.gl_rttWidth;
    texCoordMaxT = (float)viewHeight / (float)config.gl_rttHeight;
}
