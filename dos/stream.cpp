// Binary streams over C stdio: opening and positioning. The reads of bytes,
// words and blocks are inline, in dos/stream_inline.h.
#include "dos/dos.h"

#include <climits>

std::FILE* dos_open_read(const char* path) { return std::fopen(path, "rb"); }

int dos_seek(std::FILE* f, std::uint32_t offset) {
    // An offset past the end of the file is accepted here; it shows at the next read.
    return std::fseek(f, static_cast<long>(offset), SEEK_SET) == 0 ? 0 : 1;
}

std::uint32_t dos_tell(std::FILE* f) { return static_cast<std::uint32_t>(std::ftell(f)); }
