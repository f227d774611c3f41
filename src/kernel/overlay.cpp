// The debug overlays: text in the engine font over the presented frame, never in recordings.
#include "kernel/overlay.h"

#include "core/config.h"
#include "kernel/input.h"
#include "kernel/timeline.h"
#include "platform/sound.h"
#include "resources/font.h"
#include "resources/texture.h"

void drawFpsCounter() {
    fontPrint(engineFont, "fps %.0f", demoClock.fpsRate);
}

void drawDebugOverlay() {
    fontPrint(engineFont, "fps %.0f\n%d - %.1f/%.1f\nsound %0.1f%% chan %d\ntexmem %.2fM\n%s", demoClock.fpsRate,
              (int)demoClock.frameCount, demoClock.demoTime, config.demo_end, soundCpuUsage(), soundChannelsPlaying(),
              (double)textureMemoryUsed() / 1048576.0, playStateLabel());
}
