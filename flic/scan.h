// A read-only scanner of a whole FLIC file held in memory: it walks the
// frame records, their chunks and the chunks' packets with the decoder's own
// readings (the walk through the ring frame, the chunk walk by count and
// size, count byte 0 in DELTA_FLI and DELTA_FLC as an empty packet, BYTE_RUN
// rows filled to the width) and reports what it finds, without writing any
// pixel or touching the decoder's record.
//
// It reads nothing but the span it is given, so it works on any bytes: every
// walk is bounded by them, and hostile sizes and counts only end a walk.
// The inspector prints all of it; the player and the exporter ask only for
// the truncation, to say that a file is damaged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "flic/flic.h"

// What the bytes at the start of a file are.
enum class flic_kind {
    fli,          // magic 0xAF11, 8 bits per pixel: decoded
    flc,          // magic 0xAF12, 8 bits per pixel: decoded
    other_depth,  // a FLI or FLC magic with another depth (FLH, FLT, ...): not decoded
    flx,          // magic 0xAF44: not decoded
    not_flic,     // any other word at offset 4, or too short for a header
};

enum class flic_warning_kind {
    empty_packet,          // DELTA_FLI or DELTA_FLC packet with count byte 0
    byte_run_row_count,    // BYTE_RUN row whose packet count byte is not the packets that fill it
    byte_run_count_zero,   // BYTE_RUN packet with count byte 0 (read as a run of 256)
    odd_width_word_delta,  // DELTA_FLC in a file of odd width
    past_end_of_file,      // a record or chunk runs past the end by more than one byte
    size_backwards,        // a record or chunk size that does not move forward
    size_cycle,            // chunk or record sizes that lead round to where the walk has been
    chunk_outside_record,  // a chunk that starts or ends outside its frame record
    chunk_data_short,      // a chunk whose packets need more bytes than its size gives
    unknown_chunk,         // a chunk type the decoder passes over (and not a postage stamp)
    wrong_color_chunk,     // COLOR_64 in an FLC, or COLOR_256 in an FLI
    speed_zero,            // a header speed of 0
    frame_count,           // the header's frame count disagrees with the records found
    reserved_bytes,        // reserved header bytes that are not zero
    ring_missing,          // no ring frame after the last frame
    ring_not_back,         // the ring frame does not lead back to frame 1 (found by decoding, not here)
};

// The warning's name in reports ("empty_packet", ...).
std::string_view flic_warning_name(flic_warning_kind kind);

// What a frame record is in the walk the player takes: frames 1..N, the ring
// frame N+1 that leads back to frame 1, and records after it, never played.
// A header frame count of 0 plays its first record and repeats the second,
// so that is taken as N = 1 here.
enum class flic_record_role { frame, ring, after_ring };

struct flic_scan_warning {
    flic_warning_kind kind;
    std::uint32_t record;   // frame record, from 1; 0: the header or the file as a whole
    flic_record_role role;  // of that record (frame when record is 0)
    std::uint64_t offset;   // byte offset in the file where it was found
    std::string message;    // one line, no frame or offset in it
};

struct flic_scan_chunk {
    std::uint32_t offset;
    std::uint32_t size;  // as declared
    std::uint16_t type;
};

struct flic_scan_record {
    std::uint32_t index;  // from 1
    flic_record_role role;
    std::uint32_t offset;
    std::uint32_t size;                   // as declared
    std::uint16_t chunk_count;            // as declared
    std::vector<flic_scan_chunk> chunks;  // the chunks the decoder's walk visits
    bool palette_chunk = false;           // a COLOR_64 or COLOR_256 chunk: the decoder raises palette_changed
};

// The first record or chunk the file ends inside of by more than one byte.
struct flic_truncation {
    std::uint32_t record;  // from 1
    std::uint32_t frames;  // the header's count (the ring frame is record frames + 1)
    flic_record_role role;
    bool in_chunk;         // a chunk of that record, rather than its header or size
    std::uint64_t offset;  // where the record or chunk starts
};

struct flic_scan_result {
    flic_kind kind = flic_kind::not_flic;
    std::uint64_t file_size = 0;
    bool header_read = false;  // at least 128 bytes: `header` and the raw fields are set
    flic_header header{};
    // Raw fields the decoder does not use (offsets 22..37 of an FLC header).
    std::uint32_t created = 0, creator = 0, updated = 0, updater = 0;
    std::uint16_t word_at_4 = 0;            // the magic, or what stands there (0 in files under 6 bytes)
    bool prefix_chunk = false;              // an FLC prefix chunk (0xF100) right after the header
    std::uint32_t first_frame = 0;          // where the walk starts: 128 for FLI, the header's offset for FLC
    std::vector<flic_scan_record> records;  // in walk order, each once
    bool ring_present = false;              // record frames + 1 is a frame record
    std::optional<flic_truncation> truncation;
    std::vector<flic_scan_warning> warnings;
};

// Scans a whole file. For anything but fli and flc only the header fields
// are filled in.
flic_scan_result flic_scan(std::span<const std::uint8_t> file);

// Scans only as far as the first truncation: what the player and the
// exporter need for their damage warning. Same readings as flic_scan.
//   if (const auto cut = flic_scan_truncation(bytes))
//       warn(name + ": " + flic_truncation_text(*cut));  // "anim.flc: file ends inside frame 3 of 40"
// A file that ends exactly between two records (or one byte short of that)
// holds no cut record: it is short of records, which flic_scan reports as a
// frame-count or missing-ring warning instead.
std::optional<flic_truncation> flic_scan_truncation(std::span<const std::uint8_t> file);

// The truncation as a reader is told it: "file ends inside frame 3 of 40",
// "file ends inside the ring frame (frame 41 of 40)", ...
std::string flic_truncation_text(const flic_truncation& t);

// flic_scan_truncation over the file named by `path`, mapped into memory
// rather than read, so a file of any length costs no copy. Nothing when the
// file is whole, or when it cannot be opened or mapped (what reads it then
// says so itself).
std::optional<flic_truncation> flic_scan_file_truncation(const char* path);

// A chunk type's name ("BYTE_RUN"), or empty for a type without one.
std::string_view flic_chunk_name(std::uint16_t type);
