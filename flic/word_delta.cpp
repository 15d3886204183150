// DELTA_FLC (rows of word packets, with line-skip and last-byte words),
// BLACK (the whole image set to colour 0) and FLI_COPY (the whole image,
// uncompressed).
//
// DELTA_FLC packets may run past their row's end into the next row, as the
// format allows; what bounds every store is the end of the buffer, checked
// once per packet (`at + bytes > size`) before anything is stored.
#include <algorithm>
#include <cstring>

#include "dos/dos.h"
#include "flic/flic.h"
#include "flic/reader.h"

namespace {

// Sloppy decoding of a row of many packets (flic_reader, above first_then):
// takes the copy of the row's bytes, then decodes packets while they stay
// inside it, short ones sloppily, long ones exactly. Returns the packets
// left, the first of them one for the exact path.
FLIC_SLOPPY_ROW long sloppy_row(dos_cursor& in, std::uint8_t* buffer, std::size_t row, std::size_t width,
                                std::size_t size, std::size_t& x, long packets_left) {
    // Offsets from here on count from the row's first byte.
    std::uint8_t* const line = buffer + row;
    const std::size_t span = std::min({size - row, width + 96, flic_reader::sloppy_span});
    const std::uint8_t* p = in.p;
    // A sloppy packet reads 34 bytes from its start, and stores 32.
    if (span < 32 || in.end - p < 2 + 32) return packets_left;
    const std::uint8_t* const last = in.end - (2 + 32);
    alignas(16) std::uint8_t old[flic_reader::sloppy_span];
    flic_reader::copy_span(old, line, span);
    std::size_t at_end = x;  // where the last packet ended
    for (; packets_left != 0 && p <= last; --packets_left) {
        const flic_reader::packet_shape shape = flic_reader::word_packets.of[p[1]];
        const std::size_t at = at_end + p[0];
        const std::size_t bytes = shape.bytes;
        if (bytes <= 32) [[likely]] {
            // One 32-byte store inside the copied span (and so inside the
            // buffer): the packet's bytes, then the old ones after them (all
            // old for an empty packet, count 0).
            if (at + 32 > span) break;
            const flic_reader::bytes32 block =
                flic_reader::sloppy_block<true>(p[1], p + 2, flic_reader::repeated_pair(p + 2));
            flic_reader::store32(line + at, flic_reader::first_then(block, bytes, flic_reader::load32(old + at)));
        } else {
            const bool copy = p[1] < 0x80;
            if (at + bytes > span || (copy && static_cast<std::size_t>(in.end - p) < 2 + bytes)) break;
            if (copy)
                dos_detail::copy_short(line + at, p + 2, bytes);
            else
                flic_reader::fill_run(line + at, p[2], p[3], bytes);
        }
        at_end = at + bytes;
        p = flic_reader::next_packet(p, shape, p[1], 2, 2 * std::size_t{p[1]}, 2);
    }
    in.p = p;
    x = at_end;
    return packets_left;
}

// Reads through a cursor over the stream's buffer (see dos/dos.h), taken and
// given back by value: a local copy that no store into the display buffer can
// alias stays in registers. The caller opens and closes it.
dos_cursor decode_word_delta(dos_cursor in, std::uint8_t* buffer, std::size_t width, std::size_t height) {
    const std::size_t size = width * height;

    const long line_count = dos_cursor_word(in);
    if (line_count < 0) return in;
    // The current row is kept as a row number, not as a wrapping 32-bit
    // offset, so that no run of line skips can wrap round into the buffer.
    std::size_t y = 0;
    for (long lines_left = line_count; lines_left != 0; --lines_left) {
        // A row record for a row below the last one would only write outside
        // the image (the row after the last row is reached by decoding it).
        if (y >= height) return in;
        long op = 0;
        for (;;) {
            op = dos_cursor_word(in);
            if (op < 0) return in;          // the file ends inside the chunk
            if ((op & 0x8000) == 0) break;  // the packet count: the row's packets follow
            if ((op & 0x4000) != 0) {
                // Line skip: minus the word is the number of rows passed over.
                // Skipping to or past the last row's end leaves nothing to
                // write in this chunk.
                y += static_cast<std::size_t>(0x10000 - op);
                if (y >= height) return in;
            } else {
                // Last-byte word: the last pixel of the current row, stored at
                // once, before the row's packets. Line-skip and last-byte words
                // each take 2 bytes of the file, so this loop ends with it.
                buffer[y * width + width - 1] = static_cast<std::uint8_t>(op & 0xFF);
            }
        }
        const std::size_t row = y * width;
        std::size_t x = 0;
        long packets_left = op;
        if (op >= flic_reader::sloppy_min_packets) packets_left = sloppy_row(in, buffer, row, width, size, x, op);
        for (; packets_left != 0; --packets_left) {
            // The skip byte, the count byte and (for a replicate) its word:
            // straight from the stream's buffer when all four bytes are there,
            // as they nearly always are.
            int skip = 0;
            int count = 0;
            long value = 0;
            if (dos_cursor_ready(in) >= 4) [[likely]] {
                skip = in.p[0];
                count = in.p[1];
                value = in.p[2] | (in.p[3] << 8);
                in.p += count >= 0x80 ? 4 : 2;
            } else {
                const long skip_count = dos_cursor_word(in);
                if (skip_count < 0) return in;
                skip = static_cast<int>(skip_count & 0xFF);
                count = static_cast<int>(skip_count >> 8);
                if (count >= 0x80) {
                    value = dos_cursor_word(in);
                    if (value < 0) return in;
                }
            }
            x += static_cast<std::size_t>(skip);
            // A count byte of 0 is an empty packet: no word follows and nothing
            // is written, while the skip still moves x.
            if (count == 0) continue;
            const int c = flic_reader::signed_count(static_cast<std::uint8_t>(count));
            const std::size_t at = row + x;
            if (c > 0) {
                const std::size_t bytes = 2 * static_cast<std::size_t>(c);
                // A packet that would leave the buffer writes what fits, and
                // the chunk ends.
                if (at + bytes > size) {
                    if (at < size) dos_cursor_block(in, buffer + at, size - at);
                    return in;
                }
                if (dos_cursor_block(in, buffer + at, bytes) < bytes) return in;
                x += bytes;
            } else {
                const std::size_t bytes = 2 * static_cast<std::size_t>(-c);
                const auto lo = static_cast<std::uint8_t>(value & 0xFF);
                const auto hi = static_cast<std::uint8_t>(value >> 8);
                if (at + bytes > size) {
                    // Only a hostile chunk gets here: the pairs one by one, as far as they fit.
                    for (std::size_t i = at; i < size; ++i) buffer[i] = (i - at) % 2 == 0 ? lo : hi;
                    return in;
                }
                flic_reader::fill_run(buffer + at, lo, hi, bytes);
                x += bytes;
            }
        }
        y += 1;
    }
    return in;
}

}  // namespace

void flic_decode_word_delta() {
    if (flic_reader::image_size() == 0) return;
    dos_cursor in = dos_cursor_open(flic_state.file);
    in = decode_word_delta(in, flic_state.buffer, flic_state.width, flic_state.height);
    dos_cursor_close(in);
}

void flic_decode_black() {
    // Row by row, as the original filled at most one row per store.
    if (flic_reader::image_size() == 0) return;
    std::uint8_t* row = flic_state.buffer;
    for (std::uint16_t lines_left = flic_state.height; lines_left != 0; --lines_left) {
        std::memset(row, 0, flic_state.width);
        row += flic_state.width;
    }
}

void flic_decode_copy() {
    // Row by row into the buffer. A file that ends inside the image keeps the
    // bytes that were there; the pixels after them keep the previous image.
    if (flic_reader::image_size() == 0) return;
    std::uint8_t* row = flic_state.buffer;
    for (std::uint16_t lines_left = flic_state.height; lines_left != 0; --lines_left) {
        if (dos_read_block(row, 1, flic_state.width, flic_state.file) < flic_state.width) return;
        row += flic_state.width;
    }
}
