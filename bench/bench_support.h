// What the GL benchmarks share: the engine's window as start-up leaves it, and the loop that
// alternates a frame with the frame it is compared against, so that both meet the same load.
#pragma once

#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <functional>
#include <vector>

struct Section;
struct Spline;

// Engine variables for a 640 x 480 window without sound or letterbox, named `name`; set what
// differs after this and before benchOpenWindow.
void benchDefaults(const char* name);

// Opens the window with the render targets, with nothing to play and the clock reset.
void benchOpenWindow();

// Times `peer` and `subject` one after the other in every iteration, the one first and then the
// other in turns, and reports the mean of each as the counters "<peerName>_<unit>" and
// "<subjectName>_<unit>" (unit "ms" or "us") and their quotient subject / peer as "ratio".
void benchAlternate(benchmark::State& state, const std::function<void()>& peer, const char* peerName,
                    const std::function<void()>& subject, const char* subjectName, bool microseconds = false);

// A spline of the given keys (one vector of channel values each), spread over 100 seconds.
Spline* benchSpline(const std::vector<std::vector<float>>& keys);

// A section of the type from 0 to 100 seconds on layer 1, loaded and started. With a blendDst
// other than 0 it blends GL_SRC_ALPHA with it.
Section* benchSection(int type, const std::vector<float>& params, const std::vector<Spline*>& splines = {},
                      const std::vector<const char*>& strings = {}, GLenum blendDst = 0);
