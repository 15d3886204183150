// The decoder's state record, the file-format records and flic_open.
#include <cstring>

#include "dos/dos.h"
#include "flic/flic.h"

flic_state_record flic_state;

namespace {

std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(le16(p)) | (static_cast<std::uint32_t>(le16(p + 2)) << 16);
}

}  // namespace

flic_header flic_parse_header(const std::uint8_t* b) {
    flic_header h{};
    h.size = le32(b + 0);
    h.magic = le16(b + 4);
    h.frames = le16(b + 6);
    h.width = le16(b + 8);
    h.height = le16(b + 10);
    h.depth = le16(b + 12);
    h.flags = le16(b + 14);
    h.speed = le32(b + 16);
    h.aspect_x = le16(b + 38);
    h.aspect_y = le16(b + 40);
    h.first_frame = le32(b + 80);
    h.second_frame = le32(b + 84);
    return h;
}

frame_header flic_parse_frame_header(const std::uint8_t* b) {
    return frame_header{le32(b + 0), le16(b + 4), le16(b + 6)};
}

chunk_header flic_parse_chunk_header(const std::uint8_t* b) { return chunk_header{le32(b + 0), le16(b + 4)}; }

int flic_open(std::uint8_t* buffer, std::uint8_t* palette, dos_stream* file) {
    // No stream is the same as a stream that cannot be read.
    if (file == nullptr) return FLIC_BAD_HEADER;
    if (dos_seek(file, 0) != 0) return FLIC_BAD_HEADER;
    std::uint8_t bytes[FLIC_HEADER_SIZE];
    if (dos_read_block(bytes, FLIC_HEADER_SIZE, 1, file) != 1) return FLIC_BAD_HEADER;
    const flic_header h = flic_parse_header(bytes);

    std::uint32_t delay_ms = 0;
    if (h.magic == FLIC_MAGIC_FLI) {
        // FLI has no offset field: its first frame always follows the header.
        // The speed counts 1/70 s; the product keeps its low 32 bits and the
        // quotient is truncated, as the timing of the original player was.
        flic_state.next_offset = FLIC_HEADER_SIZE;
        delay_ms = static_cast<std::uint32_t>(h.speed * 1000u) / 70u;
    } else if (h.magic == FLIC_MAGIC_FLC) {
        flic_state.next_offset = h.first_frame;
        delay_ms = h.speed;
    } else {
        return FLIC_BAD_HEADER;
    }
    if (h.depth != 8) return FLIC_BAD_DEPTH;

    flic_state.frames = h.frames;
    flic_state.frame_index = 0;
    flic_state.width = h.width;
    flic_state.height = h.height;
    flic_state.delay_ms = delay_ms;
    flic_state.file = file;
    flic_state.buffer = buffer;
    flic_state.palette = palette;
    if (palette != nullptr) std::memset(palette, 0, 768);
    flic_state.palette_changed = 1;
    return FLIC_OK;
}
