// The frame walk: one frame record per call, its chunks handed to their
// decoders through a table indexed by chunk type, and the loop through the
// ring frame back to the second record.
#include "dos/dos.h"
#include "flic/flic.h"

namespace {

// Types 4..16 select a decoder through this table; an empty entry, and every
// type outside the table, is passed over by the seek to the chunk's end.
struct chunk_decoder {
    void (*decode)(std::uint16_t argument);
    std::uint16_t argument;
};

constexpr std::uint16_t first_table_type = FLIC_COLOR_256;
constexpr std::uint16_t last_table_type = FLIC_FLI_COPY;

constexpr chunk_decoder decoders[last_table_type - first_table_type + 1] = {
    {flic_decode_colors, FLIC_COLOR_256},                  // 4  COLOR_256
    {nullptr, 0},                                          // 5
    {nullptr, 0},                                          // 6
    {[](std::uint16_t) { flic_decode_word_delta(); }, 0},  // 7  DELTA_FLC
    {nullptr, 0},                                          // 8
    {nullptr, 0},                                          // 9
    {nullptr, 0},                                          // 10
    {flic_decode_colors, FLIC_COLOR_64},                   // 11 COLOR_64
    {flic_decode_runs, 1},                                 // 12 DELTA_FLI
    {[](std::uint16_t) { flic_decode_black(); }, 0},       // 13 BLACK
    {nullptr, 0},                                          // 14
    {flic_decode_runs, 0},                                 // 15 BYTE_RUN
    {[](std::uint16_t) { flic_decode_copy(); }, 0},        // 16 FLI_COPY
};

}  // namespace

int flic_next_frame() {
    flic_state.palette_changed = 0;
    dos_stream* const f = flic_state.file;
    if (f == nullptr) return 1;  // no stream: nothing can be read
    if (dos_seek(f, flic_state.next_offset) != 0) return 1;
    std::uint8_t bytes[FLIC_FRAME_HEADER_SIZE];
    if (dos_read_block(bytes, FLIC_FRAME_HEADER_SIZE, 1, f) != 1) return 1;
    const frame_header frame = flic_parse_frame_header(bytes);
    if (frame.magic != FLIC_FRAME_MAGIC) return 1;

    // Chunk sizes that do not move the walk forward (0, or sizes that wrap
    // round to an earlier offset) make it go round the same chunks until the
    // count runs out: up to 65,535 decodes of one chunk, each of which may
    // fill the whole image. Every chunk decoder stores only values taken from
    // the file at fixed offsets, never from the buffers, so going round a
    // cycle once more changes nothing but the order of the last pass: the
    // outcome is that of the last `period` chunks of the walk. A cycle is
    // found on the way (Brent's method, on the chunk starts, without memory),
    // and the walk then goes round it just often enough to end where the
    // full count would have ended.
    std::uint32_t tortoise = dos_tell(f);
    std::uint32_t power = 1;
    std::uint32_t lambda = 0;
    bool cycle_found = false;

    for (std::uint32_t chunks_left = frame.chunk_count; chunks_left != 0; --chunks_left) {
        const std::uint32_t start = dos_tell(f);
        // The chunk header byte by byte from the stream's buffer. Once the file
        // ends inside a chunk header there is nothing more to decode in this
        // frame: the walk stops there, so a truncated file or a chunk count
        // far beyond the chunks present costs no more than the bytes there are.
        std::uint8_t h[FLIC_CHUNK_HEADER_SIZE];
        bool whole = true;
        for (std::uint8_t& b : h) {
            const int c = dos_read_byte(f);
            if (c < 0) {
                whole = false;
                break;
            }
            b = static_cast<std::uint8_t>(c);
        }
        if (!whole) break;
        const chunk_header chunk = flic_parse_chunk_header(h);
        const std::uint32_t end = start + chunk.size;  // wraps, as file offsets do
        if (chunk.type >= first_table_type && chunk.type <= last_table_type) {
            const chunk_decoder& d = decoders[chunk.type - first_table_type];
            if (d.decode != nullptr) d.decode(d.argument);
        }
        // Whatever the decoder consumed, the next chunk starts at this one's
        // end (past the end of the file, the next header read fails).
        dos_seek(f, end);

        if (!cycle_found) {
            const std::uint32_t next = dos_tell(f);
            ++lambda;
            if (next == tortoise) {
                // From here the walk repeats with this period; of the chunks
                // still to walk, keep the last full period (and the part
                // before it that brings the walk to the same last chunk).
                cycle_found = true;
                const std::uint32_t left = chunks_left - 1;
                if (left > lambda) chunks_left = lambda + (left - lambda) % lambda + 1;
            } else if (lambda == power) {
                tortoise = next;
                power *= 2;
                lambda = 0;
            }
        }
    }

    flic_state.next_offset += frame.size;
    // Counted past 16 bits: with 65535 frames the ring frame is frame 65536,
    // which a 16-bit count would turn into 0, so that the walk ran on past the
    // ring frame (and took the record after it as the loop's start).
    std::uint32_t index = std::uint32_t{flic_state.frame_index} + 1;
    if (index == 1) flic_state.loop_offset = flic_state.next_offset;
    if (index > flic_state.frames) {
        flic_state.next_offset = flic_state.loop_offset;
        index = 1;
    }
    flic_state.frame_index = static_cast<std::uint16_t>(index);
    return 0;
}
