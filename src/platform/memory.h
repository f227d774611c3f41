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

// Whether a sanitizer build watches the blocks: there every byte of a block is unusable until
// memoryUse names it, so that a read past what was handed out is caught as on the heap.
#if defined(__SANITIZE_ADDRESS__)
#define MEMORY_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MEMORY_CHECKED 1
#endif
#endif
#ifndef MEMORY_CHECKED
#define MEMORY_CHECKED 0
#endif

// Reserves `size` bytes; false (the block all zero) when the system gives none.
bool memoryReserve(MemoryBlock* block, size_t size);

// Marks `size` bytes from `offset` as in use (only a sanitizer build keeps the marks).
void memoryUse(MemoryBlock* block, size_t offset, size_t size);

// Gives back the part of the block after its first `used` bytes, which stay.
void memoryTrim(MemoryBlock* block, size_t used);

// Gives back the whole block.
void memoryRelease(MemoryBlock* block);
