// Byte-run chunks: BYTE_RUN (a whole image, row by row) and DELTA_FLI (a band
// of rows changed from the previous image, with skips inside each row).
//
// Every store is bounded in one place, `row + x + n <= row + width`, with the
// row always one of the buffer's `height` rows: x never passes `width` and n
// is clamped to the row's end before any data are read.
#include <algorithm>
#include <cstring>

#include "dos/dos.h"
#include "flic/flic.h"
#include "flic/reader.h"

namespace {

// Sloppy decoding of a row of many packets (flic_reader, above first_then):
// takes the copy of the row's bytes, then decodes packets while they stay
// inside the row and the copy, short ones sloppily, long ones exactly. For
// DELTA_FLI (`delta`) a row of `packets_left` packets, each a skip byte, a
// count and its pixels; for BYTE_RUN, packets of a count and its pixels until
// the row is full. Returns the DELTA_FLI packets left, the first of them one
// for the exact path; x is where the exact path goes on.
template <bool delta>
[[gnu::always_inline]] inline std::uint32_t sloppy_runs(dos_cursor& in, std::uint8_t* buffer, std::size_t row,
                                                        std::uint32_t width, std::size_t size, std::uint32_t& x,
                                                        std::uint32_t packets_left) {
    constexpr std::size_t head = delta ? 2 : 1;  // bytes before a packet's pixels
    const flic_reader::packet_shapes& shapes = delta ? flic_reader::byte_packets : flic_reader::run_packets;
    // Offsets from here on count from the row's first byte.
    std::uint8_t* const line = buffer + row;
    const std::size_t span = std::min({size - row, std::size_t{width} + 96, flic_reader::sloppy_span});
    const std::uint8_t* p = in.p;
    // A sloppy packet reads 32 bytes after its head, and stores 32.
    if (span < 32 || static_cast<std::size_t>(in.end - p) < head + 32) return packets_left;
    const std::uint8_t* const last = in.end - (head + 32);
    alignas(16) std::uint8_t old[flic_reader::sloppy_span];
    flic_reader::copy_span(old, line, span);
    std::uint32_t xe = x;
    for (; (delta ? packets_left != 0 : xe < width) && p <= last; --packets_left) {
        // Widened at once: as a byte the baseline build keeps it in a stack
        // slot, and its 16-byte broadcast then loads four bytes over the
        // one stored, which waits for the store to reach the cache.
        const unsigned count = p[head - 1];
        const flic_reader::packet_shape shape = shapes.of[count];
        const std::uint32_t at = delta ? xe + p[0] : xe;
        const std::uint32_t n = shape.bytes;
        if (at + n > width) break;  // past the row's end: the exact path cuts it
        if (n <= 32) [[likely]] {
            // One 32-byte store inside the copied span: the packet's bytes,
            // then the old ones after them (all old for an empty packet).
            if (at + 32 > span) break;
            const flic_reader::bytes32 block =
                flic_reader::sloppy_block<delta>(count, p + head, flic_reader::bytes16{} + p[head]);
            flic_reader::store32(line + at, flic_reader::first_then(block, n, flic_reader::load32(old + at)));
        } else {
            const bool literal = (count < 0x80) == delta;
            if (literal && static_cast<std::size_t>(in.end - p) < head + n) break;
            if (literal)
                dos_detail::copy_short(line + at, p + head, n);
            else
                flic_reader::fill_run(line + at, p[head], p[head], n);
        }
        xe = at + n;
        if constexpr (delta)
            p = flic_reader::next_packet(p, shape, count, 2, count, 1);
        else
            p = flic_reader::next_packet(p, shape, count, 1, 1, 0x100 - std::size_t{count});
    }
    in.p = p;
    x = xe;
    return packets_left;
}

// The two sloppy row decoders, out of line so that the exact path keeps its
// registers.
FLIC_SLOPPY_ROW std::uint32_t sloppy_delta_row(dos_cursor& in, std::uint8_t* buffer, std::size_t row,
                                               std::uint32_t width, std::size_t size, std::uint32_t& x,
                                               std::uint32_t packets_left) {
    return sloppy_runs<true>(in, buffer, row, width, size, x, packets_left);
}

FLIC_SLOPPY_ROW std::uint32_t sloppy_byte_run_row(dos_cursor& in, std::uint8_t* buffer, std::size_t row,
                                                  std::uint32_t width, std::size_t size) {
    std::uint32_t x = 0;
    sloppy_runs<false>(in, buffer, row, width, size, x, 0);
    return x;
}

// Reads through a cursor over the stream's buffer (see dos/dos.h), taken and
// given back by value: a local copy that no store into the display buffer can
// alias stays in registers. The caller opens and closes it. Built once for
// each chunk type (DELTA_FLI when `delta`, else BYTE_RUN), so that the
// packet loop tests no chunk type and keeps x in a register.
template <bool delta>
dos_cursor decode_runs(dos_cursor in, std::uint8_t* buffer, std::uint32_t width, std::uint32_t height) {
    std::uint32_t row = 0;  // byte offset of the current row's first pixel
    std::uint32_t lines_left = height;
    if constexpr (delta) {
        const long skip_lines = dos_cursor_word(in);
        const long line_count = dos_cursor_word(in);
        if (skip_lines < 0 || line_count < 0) return in;
        // A band that starts below the last row changes nothing, and one that
        // runs past it is decoded down to the last row and ends there: rows
        // outside the buffer are never reached.
        if (static_cast<std::uint32_t>(skip_lines) >= height) return in;
        row = static_cast<std::uint32_t>(skip_lines) * width;
        lines_left = static_cast<std::uint32_t>(line_count);
        if (lines_left > height - static_cast<std::uint32_t>(skip_lines))
            lines_left = height - static_cast<std::uint32_t>(skip_lines);
    }

    for (; lines_left != 0; --lines_left, row += width) {
        // The row's packet count. BYTE_RUN reads it and goes by the width
        // instead: encoders write only its low 8 bits (or 255) when a row needs
        // more packets, and the format's notes tell decoders to fill the row.
        // Every BYTE_RUN packet covers at least one pixel, so a row takes at
        // most `width` packets.
        const int packet_count = dos_cursor_byte(in);
        if (packet_count < 0) return in;  // the file ends inside the chunk
        std::uint32_t packets_left = static_cast<std::uint32_t>(packet_count);
        std::uint32_t x = 0;
        // The count is only a hint for BYTE_RUN, which is all sloppy needs.
        if (packet_count >= flic_reader::sloppy_min_packets) {
            if constexpr (delta) {
                packets_left = sloppy_delta_row(in, buffer, row, width, std::size_t{width} * height, x, packets_left);
                if (packets_left == 0) continue;
            } else {
                x = sloppy_byte_run_row(in, buffer, row, width, std::size_t{width} * height);
            }
        }
        while (delta ? packets_left != 0 : x < width) {
            if constexpr (delta) {
                --packets_left;
                const int skip = dos_cursor_byte(in);
                if (skip < 0) return in;
                x += static_cast<std::uint32_t>(skip);
                // Skips that carry x past the row's end break the format's
                // bounds; the chunk ends there rather than write into the next
                // row (or past the buffer).
                if (x > width) return in;
            }
            const int count = dos_cursor_byte(in);
            if (count < 0) return in;
            // DELTA_FLI's count 0 is an empty packet: encoders in use pass over
            // more than 255 unchanged pixels as (skip 255, count 0), and the
            // widely used decoders read it that way; no value byte follows.
            if (delta && count == 0) continue;
            const int c = flic_reader::signed_count(static_cast<std::uint8_t>(count));
            const int signed_n = delta ? -c : c;
            const bool literal = signed_n < 0;
            std::uint32_t n = literal ? static_cast<std::uint32_t>(-signed_n)
                                      : (signed_n == 0 ? 256u : static_cast<std::uint32_t>(signed_n));
            // The clamp: a packet that would run past the row's end is cut at
            // it, and the chunk ends with this packet.
            bool last = false;
            if (x + n > width) {
                n = width - x;
                last = true;
            }
            std::uint8_t* const dst = buffer + row + x;
            if (literal) {
                if (dos_cursor_block(in, dst, n) < n) return in;  // cut short: keep what came
            } else {
                const int value = dos_cursor_byte(in);
                if (value < 0) return in;
                flic_reader::fill_run(dst, static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value), n);
            }
            if (last) return in;
            x += n;
        }
    }
    return in;
}

}  // namespace

void flic_decode_runs(std::uint16_t delta) {
    // An empty image (width or height 0, or no buffer) has no pixel to change.
    if (flic_reader::image_size() == 0) return;
    dos_cursor in = dos_cursor_open(flic_state.file);
    in = delta != 0 ? decode_runs<true>(in, flic_state.buffer, flic_state.width, flic_state.height)
                    : decode_runs<false>(in, flic_state.buffer, flic_state.width, flic_state.height);
    dos_cursor_close(in);
}
