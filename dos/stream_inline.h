// The stream's layout and the reads that the decoder makes for every pixel
// run, inline. Included by dos/dos.h; not to be included on its own.
//
// A stream holds a window: the bytes of the source from `window_offset` on,
// in [window, end), with `p` the next one to read. For a file the window is
// the stream's own buffer, refilled by dos/stream.cpp when a read runs past
// its end; for a block of memory it is the block itself. Reads and seeks that
// stay inside the window are a few instructions here; everything else (a
// refill, the end of the source, an error) goes to the calls in dos_detail,
// out of line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

struct dos_stream {
    const std::uint8_t* p;        // next byte to read, in [window, end]
    const std::uint8_t* end;      // end of the bytes in the window
    const std::uint8_t* window;   // first byte of the window
    std::uint64_t window_offset;  // the source offset of *window
    int fd;                       // the file; -1 for a block of memory
    int error;                    // errno of the last failed read, or 0
    std::uint8_t* buffer;         // a file's window, `capacity` bytes, owned
    std::size_t capacity;
    const std::uint8_t* memory;  // a memory stream's block, not owned
    std::size_t memory_size;
};

namespace dos_detail {

// Out of line, in dos/stream.cpp: make the window start at the current
// position with at least one byte in it; false at the end of the source or
// on an error (then the window is empty, at the same position).
bool refill(dos_stream* s);
// The rest of a block read that the window could not serve in one copy.
std::size_t read_block_slow(std::uint8_t* dst, std::size_t bytes, dos_stream* s);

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

inline std::size_t window_left(const dos_stream* s) { return static_cast<std::size_t>(s->end - s->p); }

}  // namespace dos_detail

inline std::uint32_t dos_tell(const dos_stream* s) {
    // Offsets are 32 bits wide, as the decoder's are: they wrap as its sums do.
    return static_cast<std::uint32_t>(s->window_offset + static_cast<std::uint64_t>(s->p - s->window));
}

inline int dos_seek(dos_stream* s, std::uint32_t offset) {
    const std::uint64_t at = offset;
    if (at >= s->window_offset && at - s->window_offset <= static_cast<std::uint64_t>(s->end - s->window)) {
        s->p = s->window + (at - s->window_offset);
    } else {
        // An empty window at the new position: the next read refills there.
        s->window_offset = at;
        s->p = s->end = s->window;
    }
    return 0;
}

inline int dos_stream_error(const dos_stream* s) { return s->error; }

inline int dos_read_byte(dos_stream* s) {
    if (s->p < s->end) [[likely]]
        return *s->p++;
    if (!dos_detail::refill(s)) return -1;
    return *s->p++;
}

inline std::uint16_t dos_read_word(dos_stream* s) {
    if (dos_detail::window_left(s) >= 2) [[likely]] {
        const auto w = static_cast<std::uint16_t>(s->p[0] | (s->p[1] << 8));
        s->p += 2;
        return w;
    }
    const int lo = dos_read_byte(s);
    const int hi = dos_read_byte(s);
    if (lo < 0 || hi < 0) return 0xFFFF;
    return static_cast<std::uint16_t>(lo | (hi << 8));
}

inline std::size_t dos_read_block(void* dst, std::size_t size, std::size_t n, dos_stream* s) {
    if (size == 0 || n == 0) return 0;
    // More bytes than memory can hold read what the source has: every item
    // it holds is then whole, and dst must have room for them all anyway.
    const std::size_t bytes = size <= SIZE_MAX / n ? size * n : SIZE_MAX - SIZE_MAX % size;
    auto* const out = static_cast<std::uint8_t*>(dst);
    if (dos_detail::window_left(s) >= bytes) [[likely]] {
        if (bytes <= 256)
            dos_detail::copy_short(out, s->p, bytes);
        else
            std::memcpy(out, s->p, bytes);
        s->p += bytes;
        return n;
    }
    return dos_detail::read_block_slow(out, bytes, s) / size;
}

// --- A read cursor over a stream's window ------------------------------------
//
// For a decoder that makes thousands of tiny reads in a row: the cursor holds
// the stream's read position in locals, so bytes, words and short blocks come
// from the window with no store back into the stream per byte (a store into
// the display buffer, a byte pointer, could otherwise alias the stream's
// fields and make the compiler reload them). Whenever the window runs dry it
// hands over to the stream's reads above (which refill it) and picks the
// window up again. Between dos_cursor_open and dos_cursor_close nothing else
// may touch the stream; dos_cursor_close gives the stream its position back.

struct dos_cursor {
    dos_stream* s;
    const std::uint8_t* p;    // next byte in the window
    const std::uint8_t* end;  // end of the bytes in the window
};

namespace dos_detail {

inline void cursor_take(dos_cursor& c) {
    c.p = c.s->p;
    c.end = c.s->end;
}

inline void cursor_give(dos_cursor& c) { c.s->p = c.p; }

}  // namespace dos_detail

inline dos_cursor dos_cursor_open(dos_stream* s) { return dos_cursor{s, s->p, s->end}; }

inline void dos_cursor_close(dos_cursor& c) { dos_detail::cursor_give(c); }

// Bytes the cursor holds: that many can be taken from c.p on (advancing it)
// without a check.
inline std::size_t dos_cursor_ready(const dos_cursor& c) { return static_cast<std::size_t>(c.end - c.p); }

// 0..255, -1 at the end of the file.
inline int dos_cursor_byte(dos_cursor& c) {
    if (c.p < c.end) [[likely]]
        return *c.p++;
    dos_detail::cursor_give(c);
    const int v = dos_read_byte(c.s);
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
    const std::size_t got = dos_read_block(dst, 1, n, c.s);
    dos_detail::cursor_take(c);
    return got;
}
