// Entry point of the orvanel executable: the whole life of the program is engineMain.
#include "kernel/engine.h"

int main(int argc, char** argv) {
    return engineMain(argc, argv);
}
