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
    {flic_decode_colors, FLIC_COLOR_256},                        // 4  COLOR_256
    {nullptr, 0},                                                // 5
    {nullptr, 0},                                                // 6
    {[](std::uint16_t) { flic_decode_word_delta(); }, 0},        // 7  DELTA_FLC
    {nullptr, 0},                                                // 8
    {nullptr, 0},                                                // 9
    {nullptr, 0},                                                // 10
    {flic_decode_colors, FLIC_COLOR_64},                         // 11 COLOR_64
    {flic_decode_runs, 1},                                       // 12 DELTA_FLI
    {[](std::uint16_t) { flic_decode_black(); }, 0},             // 13 BLACK
    {nullptr, 0},                                                // 14
    {flic_decode_runs, 0},                                       // 15 BYTE_RUN
    {[](std::uint16_t) { flic_decode_copy(); }, 0},              // 16 FLI_COPY
};

}  // namespace

int flic_next_frame() {
    flic_state.palette_changed = 0;
    std::FILE* const f = flic_state.file;
    if (f == nullptr) return 1;  // no stream: nothing can be read
    if (dos_seek(f, flic_state.next_offset) != 0) return 1;
    std::uint8_t bytes[FLIC_FRAME_HEADER_SIZE];
    if (dos_read_block(bytes, FLIC_FRAME_HEADER_SIZE, 1, f) != 1) return 1;
    const frame_header frame = flic_parse_frame_header(bytes);
    if (frame.magic != FLIC_FRAME_MAGIC) return 1;

    for (std::uint16_t chunks_left = frame.chunk_count; chunks_left != 0; --chunks_left) {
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
    }

    flic_state.next_offset += frame.size;
    flic_state.frame_index += 1;
    if (flic_state.frame_index == 1) flic_state.loop_offset = flic_state.next_offset;
    if (flic_state.frame_index > flic_state.frames) {
        flic_state.next_offset = flic_state.loop_offset;
        flic_state.frame_index = 1;
    }
    return 0;
}
