// FLIC writer: builds FLI and FLC files in memory, for tests, benchmarks and
// generators (not part of the player).
//
// Two levels:
//   - raw: a file stated chunk by chunk, with every header field, size and
//     count under the caller's control, so malformed files (wrong sizes,
//     wrong magic, truncation) are as easy to state as good ones;
//   - encoders: chunk payloads computed from images and palettes, and an
//     animation writer that turns a list of (image, palette) frames into a
//     complete, valid file with an optional ring frame.
//
// Images are width x height palette indices, rows from the top. Palettes are
// 768 bytes, 256 x (red, green, blue), 8 bits per component. FLI files carry
// 6-bit components (COLOR_64): only the top 6 bits of each component survive.
//
// Everything is plain values; nothing is global; no function writes outside
// the vectors it returns.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "flic/flic.h"

namespace flicwriter {

using bytes = std::vector<std::uint8_t>;
using palette = std::array<std::uint8_t, 768>;

// The format's magic numbers and chunk types are the decoder's own
// (flic/flic.h: FLIC_MAGIC_FLI, FLIC_COLOR_256, ...).

// --- Raw level --------------------------------------------------------------

// Little-endian appends.
void put_u8(bytes& out, std::uint8_t v);
void put_u16(bytes& out, std::uint16_t v);
void put_u32(bytes& out, std::uint32_t v);
void put_bytes(bytes& out, std::span<const std::uint8_t> data);
inline void put_bytes(bytes& out, std::initializer_list<std::uint8_t> data) {
    put_bytes(out, std::span<const std::uint8_t>(data.begin(), data.size()));
}

// The 128-byte file header. Fields left unset are computed by flic_file::build:
// size = the whole file's length; first_frame = 128 for FLC (FLI ignores it);
// second_frame = the offset of the second frame record, when there is one.
struct header_fields {
    std::uint16_t magic = FLIC_MAGIC_FLC;
    std::uint16_t frames = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint16_t depth = 8;
    std::uint16_t flags = 3;
    std::uint32_t speed = 0;  // FLC: ms; FLI: 1/70 s (low 16 bits; the high 16 are written too)
    std::optional<std::uint32_t> size;
    std::optional<std::uint32_t> first_frame;   // written at offset 80 (FLC only unless forced)
    std::optional<std::uint32_t> second_frame;  // written at offset 84 (FLC only unless forced)
    bool offsets_in_fli = false;                // also write offsets 80/84 in an FLI file
};

// The 128 header bytes alone, with `size`, `first_frame` and `second_frame`
// taken as given (unset ones are written 0).
bytes make_header(const header_fields& h);

// A chunk: 4-byte size, 2-byte type, payload. The size written is 6 + payload
// unless `declared_size` says otherwise. With `pad_even`, a zero byte is
// appended when the payload length is odd and counted in the size (as
// encoders of the format do); a declared size is written as given.
bytes make_chunk(std::uint16_t type, std::span<const std::uint8_t> payload, bool pad_even = false,
                 std::optional<std::uint32_t> declared_size = std::nullopt);

// A frame record: 16-byte frame header followed by `body` (normally the
// chunks, concatenated). Unset fields: size = 16 + body, magic 0xF1FA,
// chunk_count given explicitly.
struct frame_fields {
    std::optional<std::uint32_t> size;
    std::uint16_t magic = FLIC_FRAME_MAGIC;
    std::uint16_t chunk_count = 0;
};
bytes make_frame(const frame_fields& f, std::span<const std::uint8_t> body);
// Convenience: a well-formed frame record holding these chunks (each already
// made with make_chunk); the chunk count is chunks.size().
bytes make_frame(const std::vector<bytes>& chunks);

// A whole file built piece by piece behind the header. Every add_* returns
// the file offset at which the piece starts.
struct flic_file {
    header_fields header;
    bytes body;  // everything after the 128-byte header

    std::uint32_t add_frame(const std::vector<bytes>& chunks);
    std::uint32_t add_frame(const frame_fields& f, std::span<const std::uint8_t> body_bytes);
    std::uint32_t add_raw(std::span<const std::uint8_t> raw);

    // The file: header (unset fields computed as described above) + body.
    // When `truncate_to` is given the result is cut to that many bytes.
    bytes build(std::optional<std::size_t> truncate_to = std::nullopt) const;

    std::vector<std::uint32_t> frame_offsets;  // offsets of the add_frame records, in order
};

// --- Encoders (payloads: chunk bodies without the 6-byte chunk header) ------

// COLOR_256 (8-bit components) or COLOR_64 (components >> 2), depending on
// `type`. Without `previous`: one packet, skip 0, count 0 (all 256 entries).
// With `previous`: only the entries that differ (after the >> 2 for COLOR_64),
// as packets of runs of changed entries; an empty optional result means no
// entry differs (no chunk is needed).
std::optional<bytes> encode_colors(std::uint16_t type, const palette& pal, const palette* previous = nullptr);

// BYTE_RUN: every row in full, the packet-count byte holding the row's real
// number of packets (its low 8 bits when a row needs more than 255).
bytes encode_byte_run(std::span<const std::uint8_t> image, std::uint16_t width, std::uint16_t height);

// DELTA_FLI: the band of rows from the first to the last changed row; in each
// row, skips and literal or replicate packets. An empty optional result means
// the images are equal (no chunk is needed).
//
// By default a skip of more than 255 pixels is bridged by a one-pixel literal
// packet that rewrites the unchanged pixel after a skip of 255, which every
// decoder reads alike. With `empty_packets` the encoder writes (skip 255,
// count 0) instead, as many encoders in use do; decoders that take count 0 as
// a 256-pixel replicate garble such files.
// Throws std::length_error when a row of a very wide image (over 32385
// pixels) would need more than 255 packets.
std::optional<bytes> encode_delta_fli(std::span<const std::uint8_t> previous, std::span<const std::uint8_t> next,
                                      std::uint16_t width, std::uint16_t height, bool empty_packets = false);

// DELTA_FLC: row records with line-skip words for unchanged rows, last-byte
// words for the last column at odd widths, and word packets (literal or
// replicate). Skips of more than 254 pixels are bridged by a literal packet of
// unchanged pixels (never a count byte of 0). An empty optional result means
// the images are equal.
std::optional<bytes> encode_delta_flc(std::span<const std::uint8_t> previous, std::span<const std::uint8_t> next,
                                      std::uint16_t width, std::uint16_t height);

// BLACK has no payload; FLI_COPY is the image itself.
inline bytes encode_black() { return {}; }
bytes encode_fli_copy(std::span<const std::uint8_t> image, std::uint16_t width, std::uint16_t height);

// --- Animation writer -------------------------------------------------------

enum class variant { fli, flc };

// Which chunk carries later frames' image changes. automatic: DELTA_FLI in
// FLI files, DELTA_FLC in FLC files.
enum class delta_kind { automatic, delta_fli, delta_flc };

struct animation_options {
    std::uint16_t width = 320;
    std::uint16_t height = 200;
    std::uint32_t speed = 5;  // header value: 1/70 s for FLI, ms for FLC
    variant kind = variant::flc;
    delta_kind delta = delta_kind::automatic;
    bool ring_frame = true;
};

struct animation_frame {
    bytes image;       // width x height indices
    palette colors{};  // the palette this frame shows
};

// The first frame: a full palette chunk and a BYTE_RUN chunk. Each later
// frame: a palette chunk of the changed entries (if any) and a delta chunk
// (if any pixel changed); a frame with no change holds no chunk. The ring
// frame turns the last frame back into the first. Every chunk is padded to
// an even size. Images of the wrong size are an error (std::invalid_argument).
bytes write_animation(const animation_options& options, const std::vector<animation_frame>& frames);

// Writes `data` to `path` through a temporary file renamed into place, so a
// failed write leaves no half-written file. False (with errno set) on failure.
bool save_file(const std::string& path, std::span<const std::uint8_t> data);

}  // namespace flicwriter
