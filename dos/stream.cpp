// Binary stream reads over C stdio. Single bytes and words come from the
// stream's own buffer (getc), so the file is touched only when it runs dry;
// blocks go straight to their destination with one fread.
#include "dos/dos.h"

#include <climits>

std::FILE* dos_open_read(const char* path) { return std::fopen(path, "rb"); }

int dos_seek(std::FILE* f, std::uint32_t offset) {
    // An offset past the end of the file is accepted here; it shows at the next read.
    return std::fseek(f, static_cast<long>(offset), SEEK_SET) == 0 ? 0 : 1;
}

std::uint32_t dos_tell(std::FILE* f) { return static_cast<std::uint32_t>(std::ftell(f)); }

int dos_read_byte(std::FILE* f) {
    int c = getc(f);
    return c == EOF ? -1 : c;
}

std::uint16_t dos_read_word(std::FILE* f) {
    int lo = getc(f);
    int hi = getc(f);
    if (lo == EOF || hi == EOF) return 0xFFFF;
    return static_cast<std::uint16_t>(lo | (hi << 8));
}

std::size_t dos_read_block(void* dst, std::size_t size, std::size_t n, std::FILE* f) {
    if (size == 0 || n == 0) return 0;
    return std::fread(dst, size, n, f);
}
