// The engine with a limit on the frames a range's warm-up draws: orvanel's own run otherwise.
// bench/bench_blur_warmup.py records ranges that start inside the bundled demo's motion blurs with
// a few frames of warm-up and compares them with a full recording, to find how many frames a blur
// needs before a range that starts inside it matches.
//
//   warmup_probe FRAMES ORVANEL_ARGUMENTS...
#include <stdio.h>
#include <stdlib.h>

#include "kernel/engine.h"
#include "kernel/record_range.h"

int main(int argc, char** argv) {
    if (argc < 2 || atoi(argv[1]) < 1) {
        fprintf(stderr, "usage: warmup_probe FRAMES ORVANEL_ARGUMENTS...\n");
        return 2;
    }
    recordRangeDrawLimit = atoi(argv[1]);
    argv[1] = argv[0];
    return engineMain(argc - 1, argv + 1);
}
