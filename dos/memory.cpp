// The heap of a run: blocks of a 32-bit byte count, handed out whole or not
// at all, and all given back together when the run ends, as the end of a
// process gives back its memory.
#include "dos/dos.h"

#include <cstdlib>
#include <vector>

namespace {

struct heap_state {
    std::vector<void*> blocks;  // every block handed out and not yet given back
    std::uint64_t in_use = 0;   // their sizes, added up
    std::uint64_t limit = dos_heap_unlimited;
};

heap_state heap;

}  // namespace

void* dos_alloc(std::uint32_t bytes) {
    if (bytes > heap.limit || heap.in_use > heap.limit - bytes) return nullptr;
    try {
        heap.blocks.reserve(heap.blocks.size() + 1);
    } catch (...) {
        return nullptr;
    }
    // Cleared, so that pixels no frame has written yet show as colour 0 on
    // every run instead of whatever the heap held. A request of 0 bytes still
    // yields a block of its own (of one byte), so that null always means "no
    // memory". Large blocks come from fresh zero pages, so clearing costs
    // nothing until they are touched.
    void* block = std::calloc(bytes == 0 ? 1 : bytes, 1);
    if (block == nullptr) return nullptr;
    heap.blocks.push_back(block);
    heap.in_use += bytes;
    return block;
}

void dos_free_all() {
    for (void* block : heap.blocks) std::free(block);
    heap.blocks.clear();
    heap.in_use = 0;
}

void dos_set_heap_limit(std::uint64_t bytes) { heap.limit = bytes; }
