// Large blocks of address space for data written once and kept: reserved without backing, backed
// as they are first written, with huge pages asked for where the system has them, so that a block
// of many megabytes costs a few page faults instead of one per 4 KB page.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct MemoryBlock {
    uint8_t* base;       // aligned to a huge page; zero-filled until written
    size_t size;         // usable bytes from base
    void* mapping;       // what the system gave, for trimming and releasing
    size_t mappingSize;
};

// Reserves `size` bytes; false (the block all zero) when the system gives none.
bool memoryReserve(MemoryBlock* block, size_t size);

// Gives back the part of the block after its first `used` bytes, which stay.
void memoryTrim(MemoryBlock* block, size_t used);

// Gives back the whole block.
void memoryRelease(MemoryBlock* block);
