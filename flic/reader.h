// Helpers the chunk decoders share: byte and word reads that also say when
// the file has ended, and the size of the display buffer. Internal to flic/.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dos/dos.h"
#include "flic/flic.h"

namespace flic_reader {

// A little-endian word from the stream, or -1 when the file ends (or
// fails) inside it. Read as two bytes, because the word helper's 0xFFFF for
// a missing byte is also a real word (a line skip of one row in DELTA_FLC).
inline long read_word(dos_stream* f) {
    const int lo = dos_read_byte(f);
    const int hi = dos_read_byte(f);
    if (lo < 0 || hi < 0) return -1;
    return lo | (hi << 8);
}

// The display buffer's size in bytes; 0 when there is no buffer to write.
inline std::size_t image_size() {
    if (flic_state.buffer == nullptr) return 0;
    return std::size_t{flic_state.width} * std::size_t{flic_state.height};
}

// Fills n bytes (up to 256) with a run whose every store lands in the same
// phase: a byte value repeated (lo == hi, any n), or a word repeated a whole
// number of times (n even). A few fixed-size stores by size class,
// overlapping at the end; each class starts its last store at an even offset
// or repeats a single byte, so one pattern serves every store.
//
// The pattern is a number whose bytes in memory must read lo, hi, lo, hi...:
// which of its bytes comes first depends on the machine's byte order, so the
// pair is put together in that order (a choice made while compiling).
inline void fill_run(std::uint8_t* dst, std::uint8_t lo, std::uint8_t hi, std::size_t n) {
    static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big,
                  "a pattern of words needs a machine of one byte order");
    constexpr bool little = std::endian::native == std::endian::little;
    const std::uint64_t first = little ? lo : hi;
    const std::uint64_t second = little ? hi : lo;
    const std::uint64_t pair = first | (second << 8);
    const std::uint64_t pattern = pair * 0x0001000100010001ull;
    if (n <= 8) {
        if (n >= 4) {
            const auto p4 = static_cast<std::uint32_t>(pattern);
            std::memcpy(dst, &p4, 4);
            std::memcpy(dst + n - 4, &p4, 4);
        } else if (n >= 2) {
            const auto p2 = static_cast<std::uint16_t>(pattern);
            std::memcpy(dst, &p2, 2);
            std::memcpy(dst + n - 2, &p2, 2);
        } else if (n == 1) {
            dst[0] = lo;
        }
    } else if (n <= 16) {
        std::memcpy(dst, &pattern, 8);
        std::memcpy(dst + n - 8, &pattern, 8);
    } else {
        const std::uint64_t block[4] = {pattern, pattern, pattern, pattern};
        if (n <= 32) {
            std::memcpy(dst, block, 16);
            std::memcpy(dst + n - 16, block, 16);
        } else {
            for (std::size_t i = 0; i + 32 < n; i += 32) std::memcpy(dst + i, block, 32);
            std::memcpy(dst + n - 32, block, 32);
        }
    }
}

}  // namespace flic_reader
