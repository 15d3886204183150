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

// A packet's count byte as the signed value it stands for (-128..127).
inline int signed_count(std::uint8_t byte) { return byte < 0x80 ? byte : byte - 0x100; }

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

// --- Short packets without a branch on their size or kind -----------------
//
// In a busy frame most packets are short (up to 32 bytes), and their sizes
// and kinds (copy or repeat) follow no pattern a branch predictor can learn:
// the size-class stores above guess wrong about twice a packet. A row with
// many packets is decoded sloppily instead: each short packet is one 32-byte
// store, its own bytes first and then the bytes that were there when the
// row began, from a copy taken then, picked lane by lane. The next packet
// starts at or after this one's end, so every byte outside the packets keeps
// its value, as in the exact path. Nothing is read back from the display
// buffer: a load that overlaps part of a store still in flight waits for it
// to reach the cache, and would chain packet to packet.

// 16 bytes in the compiler's vector type (SSE2 on x86-64, NEON on arm64,
// plain words elsewhere).
typedef std::uint8_t bytes16 __attribute__((vector_size(16)));
typedef std::int8_t signed16 __attribute__((vector_size(16)));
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

// A short packet's first 32 bytes, chosen without a branch by the sign of its
// count byte: `repeated` (its value, broadcast) or the 32 bytes from
// `literal` on (its literal bytes and whatever follows them). A negative
// count repeats in the delta chunks (a DELTA_FLC replicate, a DELTA_FLI run)
// and stands for a literal in BYTE_RUN. Both are built in registers (a block
// assembled in memory and loaded back would wait for its stores).
template <bool negative_repeats>
inline bytes32 sloppy_block(unsigned count, const std::uint8_t* literal, bytes16 repeated) {
    const signed16 negative = signed16{} > (signed16{} + static_cast<std::int8_t>(count));
    const bytes32 data = load32(literal);
    if constexpr (negative_repeats)
        return bytes32{negative ? repeated : data.lo, negative ? repeated : data.hi};
    else
        return bytes32{negative ? data.lo : repeated, negative ? data.hi : repeated};
}

// 32 bytes of ones, then 32 of zeros: the 32 from 32 - n on mark the first n
// bytes of a block.
inline constexpr std::uint8_t lead_window[64] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// The first n bytes (n <= 32) of `block`, then those of `old` from n on.
inline bytes32 first_then(const bytes32& block, std::size_t n, const bytes32& old) {
    const bytes32 lead = load32(lead_window + 32 - n);
    const auto lo = reinterpret_cast<signed16>(lead.lo);
    const auto hi = reinterpret_cast<signed16>(lead.hi);
    return bytes32{lo < 0 ? block.lo : old.lo, hi < 0 ? block.hi : old.hi};
}

// The two bytes at p over 16 bytes, as a DELTA_FLC replicate repeats its
// word: one 16-bit lane broadcast, so in memory order whatever the machine's
// byte order.
inline bytes16 repeated_pair(const std::uint8_t* p) {
    std::uint16_t pair;
    std::memcpy(&pair, p, 2);
    return reinterpret_cast<bytes16>(words8{} + pair);
}

// What a sloppy decoder needs of a packet, by its count byte: the bytes it
// stores and the bytes it takes in the file (its head, the skip and count
// bytes or the count alone, then its literal bytes or its value). Looked up,
// not computed: the compiler turns the arithmetic either into a branch
// (which guesses wrong on about every third packet of a busy frame) or into
// a longer chain of steps.
struct packet_shape {
    std::uint16_t bytes;
    std::uint16_t step;
};
struct packet_shapes {
    packet_shape of[256];
};

// The next packet's start: p + shape.step, which is p + head + `positive`
// for a count byte below 0x80 and p + head + `negative` for the others.
// Every packet's start waits for this step from the one before; on x86-64
// a conditional move picks between the two, a chain (a load, an add, the
// move) a third shorter than the load from the table, and the asm is there
// because the compiler would make a branch of the choice.
inline const std::uint8_t* next_packet(const std::uint8_t* p, [[maybe_unused]] const packet_shape& shape,
                                       [[maybe_unused]] std::size_t count, [[maybe_unused]] std::size_t head,
                                       [[maybe_unused]] std::size_t positive, [[maybe_unused]] std::size_t negative) {
#if defined(__x86_64__) && defined(__GNUC__)
    std::size_t step = positive;
    asm("cmp $0x80, %[count]\n\tcmovae %[negative], %[step]"
        : [step] "+r"(step)
        : [count] "r"(count), [negative] "r"(negative)
        : "cc");
    return p + head + step;
#else
    return p + shape.step;
#endif
}

// The delta chunks' packets: skip and count bytes; a positive count is
// followed by that many `unit`-byte pixels (2: DELTA_FLC's words; 1:
// DELTA_FLI's bytes), a negative one by one pixel repeated, and 0 is empty.
constexpr packet_shapes delta_shapes(int unit) {
    packet_shapes t{};
    for (int byte = 0; byte < 256; ++byte) {
        const int count = byte < 0x80 ? byte : byte - 0x100;
        const int bytes = unit * (count < 0 ? -count : count);
        t.of[byte] = {static_cast<std::uint16_t>(bytes), static_cast<std::uint16_t>(2 + (count < 0 ? unit : bytes))};
    }
    return t;
}

// BYTE_RUN's packets: a count byte alone; a positive count repeats the byte
// after it (0: 256 times), a negative one is followed by that many bytes.
constexpr packet_shapes byte_run_shapes() {
    packet_shapes t{};
    for (int byte = 0; byte < 256; ++byte) {
        const int count = byte < 0x80 ? byte : byte - 0x100;
        const int bytes = count < 0 ? -count : (count == 0 ? 256 : count);
        t.of[byte] = {static_cast<std::uint16_t>(bytes), static_cast<std::uint16_t>(1 + (count < 0 ? bytes : 1))};
    }
    return t;
}

inline constexpr packet_shapes word_packets = delta_shapes(2);
inline constexpr packet_shapes byte_packets = delta_shapes(1);
inline constexpr packet_shapes run_packets = byte_run_shapes();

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

// The sloppy row decoders are out of line, so that the exact path keeps its
// registers, and on x86-64 built twice, for the baseline and for AVX2: the
// loader picks the one the processor runs (an ifunc, resolved once), and
// with AVX2 the broadcasts and the selects above take one instruction each
// instead of three or four. A function built so is never inlined (and clang
// refuses to be told so as well).
//
// Not under ThreadSanitizer: the loader runs the ifunc's resolver before the
// sanitizer's runtime is up, and the instrumented resolver crashes the
// program before main.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define FLIC_NO_IFUNC 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define FLIC_NO_IFUNC 1
#endif
#if defined(__x86_64__) && defined(__ELF__) && defined(__has_attribute) && !defined(FLIC_NO_IFUNC)
#if __has_attribute(target_clones)
#define FLIC_SLOPPY_ROW __attribute__((target_clones("avx2", "default")))
#endif
#endif
#ifndef FLIC_SLOPPY_ROW
#define FLIC_SLOPPY_ROW __attribute__((noinline))
#endif

// Rows with fewer packets take the exact path: the copy would cost more than
// the guesses it saves.
inline constexpr long sloppy_min_packets = 8;

}  // namespace flic_reader
