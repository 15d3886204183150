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
// A packet's count byte as the signed value it stands for (-128..127).
inline int signed_count(std::uint8_t byte) { return byte < 0x80 ? byte : byte - 0x100; }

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

// --- Short packets without a branch on their size or kind -----------------
//
// In a busy frame most packets are short (up to 32 bytes), and their sizes
// and kinds (copy or repeat) follow no pattern a branch predictor can learn:
// the size-class stores above guess wrong about twice a packet. A row with
// many packets is decoded sloppily instead: each short packet stores a whole
// 32-byte block (its bytes, then whatever followed them in the source or the
// pattern), and a second 32-byte store right after the packet's end puts back
// the bytes that were there when the row began, from a copy taken then. The
// next packet starts at or after that end, so every byte outside the packets
// keeps its value, as in the exact path. Nothing is read back from the
// display buffer: a load that overlaps part of a store still in flight waits
// for it to reach the cache, and would chain packet to packet.

// 16 bytes in the compiler's vector type (SSE2 on x86-64, NEON on arm64,
// plain words elsewhere).
typedef std::uint8_t bytes16 __attribute__((vector_size(16)));
typedef std::uint16_t words8 __attribute__((vector_size(16)));

struct bytes32 {
    bytes16 lo, hi;
};

inline bytes32 load32(const std::uint8_t* p) {
    bytes32 v;
    std::memcpy(&v.lo, p, 16);
    std::memcpy(&v.hi, p + 16, 16);
    return v;
}

inline void store32(std::uint8_t* p, const bytes32& v) {
    std::memcpy(p, &v.lo, 16);
    std::memcpy(p + 16, &v.hi, 16);
}

// A packet's first 32 bytes: those at `src` for a copy, else lo, hi, lo,
// hi... Chosen without a branch. The pair is one 16-bit lane broadcast, put
// together in the machine's byte order so that lo comes first in memory
// (built in registers: a pattern assembled in memory and loaded back would
// wait for its stores).
inline bytes32 copy_or_repeat(bool copy, const std::uint8_t* src, std::uint8_t lo, std::uint8_t hi) {
    constexpr bool little = std::endian::native == std::endian::little;
    const auto pair = static_cast<std::uint16_t>(little ? lo | (hi << 8) : hi | (lo << 8));
    const auto pattern = reinterpret_cast<bytes16>(words8{} + pair);
    const bytes16 take = bytes16{} - static_cast<std::uint8_t>(copy);  // all ones for a copy
    const bytes32 data = load32(src);
    return bytes32{(data.lo & take) | (pattern & ~take), (data.hi & take) | (pattern & ~take)};
}

// The most bytes of a row (and past its end) that the copy for sloppy
// decoding holds; packets beyond it take the exact path.
inline constexpr std::size_t sloppy_span = 4096 + 96;
// Takes the copy of a row's bytes for sloppy decoding: 32-byte moves, the
// last overlapping, since the compiler turns a memcpy of unknown size into
// a string instruction that costs more to start than this copy takes.
inline void copy_span(std::uint8_t* dst, const std::uint8_t* src, std::size_t n) {
    if (n < 32) {
        std::memcpy(dst, src, n);
        return;
    }
    for (std::size_t i = 0; i + 32 < n; i += 32) store32(dst + i, load32(src + i));
    store32(dst + n - 32, load32(src + n - 32));
}

// Rows with fewer packets take the exact path: the copy would cost more than
// the guesses it saves.
inline constexpr long sloppy_min_packets = 8;

}  // namespace flic_reader
