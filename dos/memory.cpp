// The heap of a run: blocks of a 32-bit byte count, handed out whole or not
// at all, and all given back together when the run ends, as the end of a
// process gives back its memory.
#include "dos/dos.h"

#include <cstdlib>
#include <vector>

namespace {

// Every block handed out and not yet given back.
std::vector<void*> blocks;

}  // namespace

void* dos_alloc(std::uint32_t bytes) {
    // Cleared, so that pixels no frame has written yet show as colour 0 on
    // every run instead of whatever the heap held. A request of 0 bytes still
    // yields a block of its own (of one byte), so that null always means "no
    // memory". Large blocks come from fresh zero pages, so clearing costs
    // nothing until they are touched.
    try {
        blocks.reserve(blocks.size() + 1);
    } catch (...) {
        return nullptr;
    }
    void* block = std::calloc(bytes == 0 ? 1 : bytes, 1);
    if (block != nullptr) blocks.push_back(block);
    return block;
}

void dos_free_all() {
    for (void* block : blocks) std::free(block);
    blocks.clear();
}
