// Test build of the whole engine that draws every billboard quad by quad with glBegin/glEnd,
// the reference the vertex-array batches are compared against. Same command line as orvanel.
#include "kernel/engine.h"
#include "resources/billboard.h"

int main(int argc, char** argv) {
    billboardPerQuad = 1;
    return engineMain(argc, argv);
}
