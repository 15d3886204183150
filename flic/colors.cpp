// Colour-map chunks: COLOR_256 (8-bit components) and COLOR_64 (6-bit
// components, stored times 4), both a list of packets of (skip, count,
// entries) into the 768-byte palette buffer.
#include "dos/dos.h"
#include "flic/flic.h"
#include "flic/reader.h"

void flic_decode_colors(std::uint16_t chunk_type) {
    flic_state.palette_changed = 1;
    std::uint8_t* const palette = flic_state.palette;
    dos_stream* const f = flic_state.file;
    // Without a palette buffer there is nowhere to store the entries.
    if (palette == nullptr) return;

    const long count = flic_reader::read_word(f);
    // A packet count of 0 (which the format never writes) decodes no packet,
    // rather than reading on past the chunk for 65,536 packets.
    if (count <= 0) return;
    std::uint16_t packets_left = static_cast<std::uint16_t>(count);
    std::uint16_t index = 0;
    do {
        const int skip = dos_read_byte(f);
        if (skip < 0) return;  // the file ends inside the chunk: stop here
        index = static_cast<std::uint16_t>(index + skip);
        // A skip that carries the index past the last entry leaves nothing to
        // store: the chunk ends (an index of exactly 256 is handled by the
        // clamp below, which stores nothing and ends the chunk as well).
        if (index > 256) return;
        const int count_byte = dos_read_byte(f);
        if (count_byte < 0) return;
        std::uint16_t n = count_byte == 0 ? 256 : static_cast<std::uint16_t>(count_byte);
        if (index + n > 256) {
            n = static_cast<std::uint16_t>(256 - index);
            packets_left = 1;
        }
        // Byte-counted, so that entries cut short by the end of the file are
        // kept (and scaled) as far as their bytes go.
        std::uint8_t* const dst = palette + 3 * std::size_t{index};
        const std::size_t got = dos_read_block(dst, 1, 3 * std::size_t{n}, f);
        if (chunk_type == FLIC_COLOR_64) {
            for (std::size_t i = 0; i < got; ++i) dst[i] = static_cast<std::uint8_t>(dst[i] << 2);
        }
        if (got < 3 * std::size_t{n}) return;
        index = static_cast<std::uint16_t>(index + n);
    } while (--packets_left != 0);
}
