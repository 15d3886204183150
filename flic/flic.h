// FLIC decoder: FLI (magic 0xAF11) and FLC (0xAF12) animations, 8 bits per
// pixel, decoded frame by frame into a caller's display buffer (width x
// height palette indices, rows from the top) and a 768-byte palette buffer
// (256 x red, green, blue, 8 bits each).
//
// One animation at a time: the decoder keeps its state in the one record
// `flic_state`, which callers read directly. Not re-entrant.
#pragma once

#include <cstdint>

struct dos_stream;  // dos/dos.h

// The decoder's state record. Zero at process start; owns nothing.
struct flic_state_record {
    std::uint16_t palette_changed;  // palette written since the current frame began
    std::uint16_t frames;           // frame count from the header, ring frame not counted
    std::uint16_t frame_index;      // frame the last successful read produced, from 1
    std::uint16_t width;            // pixels per row of the animation and the buffer
    std::uint16_t height;           // rows
    std::uint32_t delay_ms;         // delay between frames
    // The stream, opened by the caller with dos_open_read or dos_open_memory.
    // A stream type of our own rather than a FILE*: it owns its buffer, so
    // nothing has to be looked up by a FILE's address (which the C library
    // hands out again once a stream is closed), its seeks inside the buffer
    // cost no system call, and it reads a block of memory just as a file.
    dos_stream* file;
    std::uint32_t loop_offset;  // second frame record: where the loop resumes
    std::uint32_t next_offset;  // next frame record to decode
    std::uint8_t* buffer;       // display buffer, width x height bytes
    std::uint8_t* palette;      // palette buffer, 768 bytes
};

extern flic_state_record flic_state;

// Results of flic_open.
enum : int {
    FLIC_OK = 0,
    FLIC_BAD_HEADER = 1,  // unreadable, shorter than 128 bytes, or unknown magic
    FLIC_BAD_DEPTH = 2,   // FLI/FLC magic, but not 8 bits per pixel
};

inline constexpr std::uint16_t FLIC_MAGIC_FLI = 0xAF11;
inline constexpr std::uint16_t FLIC_MAGIC_FLC = 0xAF12;
inline constexpr std::uint16_t FLIC_FRAME_MAGIC = 0xF1FA;

// Chunk types under the names of the published format.
enum : std::uint16_t {
    FLIC_COLOR_256 = 4,
    FLIC_DELTA_FLC = 7,
    FLIC_COLOR_64 = 11,
    FLIC_DELTA_FLI = 12,
    FLIC_BLACK = 13,
    FLIC_BYTE_RUN = 15,
    FLIC_FLI_COPY = 16,
    FLIC_PSTAMP = 18,
};

// --- Records of the file format -------------------------------------------
// Each is parsed from the file's bytes, little-endian, field by field, so the
// host's struct layout and byte order play no part.

// The 128-byte file header (the fields the decoder or a tool may want).
struct flic_header {
    std::uint32_t size;          // 0: file size, ignored by the decoder
    std::uint16_t magic;         // 4: FLIC_MAGIC_FLI or FLIC_MAGIC_FLC
    std::uint16_t frames;        // 6: frame count, ring frame not counted
    std::uint16_t width;         // 8
    std::uint16_t height;        // 10
    std::uint16_t depth;         // 12: bits per pixel, must be 8
    std::uint16_t flags;         // 14: ignored
    std::uint32_t speed;         // 16: FLC ms; FLI 1/70 s (16 bits + 16 reserved)
    std::uint16_t aspect_x;      // 38: FLC only, ignored
    std::uint16_t aspect_y;      // 40: FLC only, ignored
    std::uint32_t first_frame;   // 80: FLC only: offset of the first frame record
    std::uint32_t second_frame;  // 84: FLC only, ignored (found by walking)
};
inline constexpr std::uint32_t FLIC_HEADER_SIZE = 128;

// The 16-byte header of a frame record.
struct frame_header {
    std::uint32_t size;         // 0: the whole record, this header included
    std::uint16_t magic;        // 4: FLIC_FRAME_MAGIC
    std::uint16_t chunk_count;  // 6
};
inline constexpr std::uint32_t FLIC_FRAME_HEADER_SIZE = 16;

// The 6-byte header of a chunk.
struct chunk_header {
    std::uint32_t size;  // 0: the whole chunk, these 6 bytes included
    std::uint16_t type;  // 4
};
inline constexpr std::uint32_t FLIC_CHUNK_HEADER_SIZE = 6;

flic_header flic_parse_header(const std::uint8_t* bytes);         // 128 bytes
frame_header flic_parse_frame_header(const std::uint8_t* bytes);  // 16 bytes
chunk_header flic_parse_chunk_header(const std::uint8_t* bytes);  // 6 bytes

// --- Operations -------------------------------------------------------------

// Reads and checks the 128-byte header, sets up flic_state, clears the
// palette buffer (when not null) and raises palette_changed. 0, 1 or 2.
int flic_open(std::uint8_t* buffer, std::uint8_t* palette, dos_stream* file);

// Decodes the frame record at next_offset: 0 when decoded, 1 when the record
// cannot be read (nothing but palette_changed changes). Loops through the
// ring frame back to the second record.
int flic_next_frame();

// Chunk decoders; the stream stands just after the chunk's 6-byte header.
void flic_decode_colors(std::uint16_t chunk_type);  // types 4 and 11
void flic_decode_runs(std::uint16_t delta);         // 1: DELTA_FLI, 0: BYTE_RUN
void flic_decode_word_delta();                      // DELTA_FLC
void flic_decode_black();                           // BLACK
void flic_decode_copy();                            // FLI_COPY
