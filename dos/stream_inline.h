// The binary stream reads that the decoder makes for every pixel run, inline.
// Included by dos/dos.h; not to be included on its own.
//
// Single bytes and words come from the stream's own buffer (getc), so the
// file is touched only when it runs dry; blocks go straight to their
// destination. The program reads each stream from one thread only, so the
// unlocked forms are used: the lock of the locked forms would cost more than
// the read itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace dos_detail {

// Copies a short block (a pixel run, up to 256 bytes) with a few fixed-size
// moves that overlap at the end, chosen by size class: fewer branches to
// guess wrong than a byte loop, and no call or string instruction, which
// cost more than the copy itself at these sizes.
inline void copy_short(std::uint8_t* dst, const std::uint8_t* src, std::size_t n) {
    if (n <= 16) {
        if (n >= 8) {
            std::memcpy(dst, src, 8);
            std::memcpy(dst + n - 8, src + n - 8, 8);
        } else if (n >= 4) {
            std::memcpy(dst, src, 4);
            std::memcpy(dst + n - 4, src + n - 4, 4);
        } else if (n != 0) {
            dst[0] = src[0];
            dst[n / 2] = src[n / 2];
            dst[n - 1] = src[n - 1];
        }
    } else if (n <= 32) {
        std::memcpy(dst, src, 16);
        std::memcpy(dst + n - 16, src + n - 16, 16);
    } else {
        for (std::size_t i = 0; i + 32 < n; i += 32) std::memcpy(dst + i, src + i, 32);
        std::memcpy(dst + n - 32, src + n - 32, 32);
    }
}

}  // namespace dos_detail

inline int dos_read_byte(std::FILE* f) {
    const int c = getc_unlocked(f);
    return c == EOF ? -1 : c;
}

inline std::uint16_t dos_read_word(std::FILE* f) {
    const int lo = getc_unlocked(f);
    const int hi = getc_unlocked(f);
    if (lo == EOF || hi == EOF) return 0xFFFF;
    return static_cast<std::uint16_t>(lo | (hi << 8));
}

inline std::size_t dos_read_block(void* dst, std::size_t size, std::size_t n, std::FILE* f) {
    if (size == 0 || n == 0) return 0;
#if defined(__GLIBC__)
    // Most blocks are a few bytes of a pixel run that already sit in the
    // stream's buffer: copy them from there as getc does for one byte, and
    // leave everything else (refills, end of file, errors) to fread.
    const std::size_t bytes = size * n;
    if (bytes / size == n && f->_IO_read_ptr != nullptr &&
        static_cast<std::size_t>(f->_IO_read_end - f->_IO_read_ptr) >= bytes) {
        const auto* src = reinterpret_cast<const std::uint8_t*>(f->_IO_read_ptr);
        if (bytes <= 256)
            dos_detail::copy_short(static_cast<std::uint8_t*>(dst), src, bytes);
        else
            std::memcpy(dst, src, bytes);
        f->_IO_read_ptr += bytes;
        return n;
    }
#endif
    return fread_unlocked(dst, size, n, f);
}

// --- A read cursor over a stream's buffer ----------------------------------
//
// For a decoder that makes thousands of tiny reads in a row: the cursor holds
// the stream's buffer position in locals, so bytes, words and short blocks
// come from the buffer with no call and no store back into the stream per
// byte. Whenever the buffer runs dry it hands over to the ordinary reads
// above (which refill it) and picks the buffer up again. Between
// dos_cursor_open and dos_cursor_close nothing else may touch the stream;
// dos_cursor_close gives the stream its position back.

struct dos_cursor {
    std::FILE* f;
    const std::uint8_t* p;    // next byte in the stream's buffer
    const std::uint8_t* end;  // end of the bytes in the buffer
};

namespace dos_detail {

inline void cursor_take(dos_cursor& c) {
#if defined(__GLIBC__)
    c.p = reinterpret_cast<const std::uint8_t*>(c.f->_IO_read_ptr);
    c.end = reinterpret_cast<const std::uint8_t*>(c.f->_IO_read_end);
    if (c.p == nullptr || c.end == nullptr || c.end < c.p) c.p = c.end = nullptr;
#else
    c.p = c.end = nullptr;  // every read goes through stdio
#endif
}

inline void cursor_give(dos_cursor& c) {
#if defined(__GLIBC__)
    if (c.p != nullptr) c.f->_IO_read_ptr = const_cast<char*>(reinterpret_cast<const char*>(c.p));
#endif
}

}  // namespace dos_detail

inline dos_cursor dos_cursor_open(std::FILE* f) {
    dos_cursor c{f, nullptr, nullptr};
    dos_detail::cursor_take(c);
    return c;
}

inline void dos_cursor_close(dos_cursor& c) { dos_detail::cursor_give(c); }

// Bytes the cursor holds: that many can be taken from c.p on (advancing it)
// without a check.
inline std::size_t dos_cursor_ready(const dos_cursor& c) { return static_cast<std::size_t>(c.end - c.p); }

// 0..255, -1 at the end of the file.
inline int dos_cursor_byte(dos_cursor& c) {
    if (c.p < c.end) [[likely]]
        return *c.p++;
    dos_detail::cursor_give(c);
    const int v = dos_read_byte(c.f);
    dos_detail::cursor_take(c);
    return v;
}

// A little-endian word, or -1 when the file ends inside it.
inline long dos_cursor_word(dos_cursor& c) {
    if (c.end - c.p >= 2) [[likely]] {
        const long w = c.p[0] | (c.p[1] << 8);
        c.p += 2;
        return w;
    }
    const int lo = dos_cursor_byte(c);
    const int hi = dos_cursor_byte(c);
    if (lo < 0 || hi < 0) return -1;
    return lo | (hi << 8);
}

// Reads up to n bytes straight into dst; the number read (fewer only at the
// end of the file or on an error).
inline std::size_t dos_cursor_block(dos_cursor& c, std::uint8_t* dst, std::size_t n) {
    if (static_cast<std::size_t>(c.end - c.p) >= n) [[likely]] {
        if (n <= 256)
            dos_detail::copy_short(dst, c.p, n);
        else
            std::memcpy(dst, c.p, n);
        c.p += n;
        return n;
    }
    dos_detail::cursor_give(c);
    const std::size_t got = dos_read_block(dst, 1, n, c.f);
    dos_detail::cursor_take(c);
    return got;
}
