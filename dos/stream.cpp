// Binary stream reads over C stdio. Single bytes and words come from the
// stream's own buffer (getc), so the file is touched only when it runs dry;
// blocks go straight to their destination with one fread.
//
// The program reads each stream from one thread only, so the unlocked forms
// are used: the decoder takes most of its bytes one at a time, and the lock
// of the locked forms would cost more than the read itself.
#include "dos/dos.h"

#include <climits>

std::FILE* dos_open_read(const char* path) { return std::fopen(path, "rb"); }

int dos_seek(std::FILE* f, std::uint32_t offset) {
    // An offset past the end of the file is accepted here; it shows at the next read.
    return std::fseek(f, static_cast<long>(offset), SEEK_SET) == 0 ? 0 : 1;
}

std::uint32_t dos_tell(std::FILE* f) { return static_cast<std::uint32_t>(std::ftell(f)); }

int dos_read_byte(std::FILE* f) {
    int c = getc_unlocked(f);
    return c == EOF ? -1 : c;
}

std::uint16_t dos_read_word(std::FILE* f) {
    int lo = getc_unlocked(f);
    int hi = getc_unlocked(f);
    if (lo == EOF || hi == EOF) return 0xFFFF;
    return static_cast<std::uint16_t>(lo | (hi << 8));
}

std::size_t dos_read_block(void* dst, std::size_t size, std::size_t n, std::FILE* f) {
    if (size == 0 || n == 0) return 0;
    return fread_unlocked(dst, size, n, f);
}
