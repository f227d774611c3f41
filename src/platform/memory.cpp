// Large blocks of address space: an anonymous private mapping, aligned to a huge page and marked
// for huge pages (a hint; without them the block works page by page).
#include "platform/memory.h"

#include <string.h>
#include <sys/mman.h>

#if MEMORY_CHECKED
#include <sanitizer/asan_interface.h>
#else
#define ASAN_POISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#endif

#define MEMORY_HUGE_PAGE ((size_t)2 << 20)
#define MEMORY_PAGE ((size_t)4096)

static size_t memoryRoundUp(size_t value, size_t step) {
    return (value + step - 1) / step * step;
}

bool memoryReserve(MemoryBlock* block, size_t size) {
    memset(block, 0, sizeof *block);
    if (size == 0 || size > ((size_t)1 << 46)) return false;
    size_t mappingSize = memoryRoundUp(size, MEMORY_PAGE) + MEMORY_HUGE_PAGE;
    // reserved without a charge against the memory there is: only written pages are backed
    void* mapping = mmap(nullptr, mappingSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                         -1, 0);
    if (mapping == MAP_FAILED) return false;
    uintptr_t start = memoryRoundUp((uintptr_t)mapping, MEMORY_HUGE_PAGE);
    block->base = (uint8_t*)start;
    block->size = (uintptr_t)mapping + mappingSize - start;
    block->mapping = mapping;
    block->mappingSize = mappingSize;
    madvise(block->base, block->size, MADV_HUGEPAGE);
    ASAN_POISON_MEMORY_REGION(block->base, block->size);
    return true;
}

void memoryUse(MemoryBlock* block, size_t offset, size_t size) {
    if (offset <= block->size && size <= block->size - offset) ASAN_UNPOISON_MEMORY_REGION(block->base + offset, size);
}

void memoryTrim(MemoryBlock* block, size_t used) {
    if (!block->mapping || used >= block->size) return;
    uint8_t* keepEnd = block->base + memoryRoundUp(used, MEMORY_PAGE);
    uint8_t* mappingEnd = (uint8_t*)block->mapping + block->mappingSize;
    if (keepEnd >= mappingEnd) return;
    // the addresses given back may be handed out again: no marks may stay on them
    ASAN_UNPOISON_MEMORY_REGION(keepEnd, (size_t)(mappingEnd - keepEnd));
    munmap(keepEnd, (size_t)(mappingEnd - keepEnd));
    block->mappingSize = (size_t)(keepEnd - (uint8_t*)block->mapping);
    block->size = (size_t)(keepEnd - block->base);
}

void memoryRelease(MemoryBlock* block) {
    if (block->mapping) {
        ASAN_UNPOISON_MEMORY_REGION(block->mapping, block->mappingSize);
        munmap(block->mapping, block->mappingSize);
    }
    memset(block, 0, sizeof *block);
}
