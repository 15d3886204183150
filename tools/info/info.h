// korvelin-info's work: what one file holds, from three sources.
//   - The scanner (flic/scan.h) walks the file's bytes: records, chunks,
//     packets, warnings.
//   - The decoder itself, on a private display buffer, gives what each frame
//     changed and whether the ring frame leads back to frame 1. Running the
//     real decoder, rather than keeping a second image in the scanner, means
//     the counts are by construction those of the pictures the player and
//     the exporter show, and there is no second decoder to keep in step.
//   - A run of the player on the capture host, on the virtual clock, gives
//     the time one loop takes on the emulated screen.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "flic/scan.h"

namespace korvelin_info {

// The version of the JSON document's layout (docs/korvelin-info.schema.json).
inline constexpr int json_version = 1;

// Pictures larger than this are scanned but neither decoded nor played: the
// decoder would need that many bytes at once (the exporter's limit too).
inline constexpr std::uint64_t most_pixels = std::uint64_t{1} << 28;

struct options {
    bool play = true;  // time one loop with a run of the player
};

// What decoding one frame record changed.
struct frame_change {
    bool palette_changed = false;       // an entry differs from before the record
    std::uint32_t palette_entries = 0;  // how many of the 256
    std::uint64_t pixels = 0;           // pixels that differ from the previous image
};

struct report {
    std::string path;
    bool read = false;  // an 8-bit FLI or FLC file, scanned and decoded
    std::string error;  // when the file could not be read at all (errno text)
    flic_scan_result scan;
    std::uint32_t delay_ms = 0;  // as flic_open computes it
    // One entry per scanned record; empty when the decoder could not run.
    // An entry is empty from the first record the decoder could not read.
    std::vector<std::optional<frame_change>> changes;
    std::string not_decoded;  // why the decoder did not run, when it did not
    std::optional<bool> ring_leads_back;
    std::optional<std::int64_t> player_loop_ns;  // emulated time from the first flip to the (N+1)-th
    std::string not_played;                      // why there is no player time
};

report inspect(const std::string& path, const options& opts);

// v in hexadecimal with at least `digits` digits: 0x00AF.
std::string hex(std::uint64_t v, int digits);

// What the file is, in words: "FLC (magic 0xAF12)", "not a FLIC file (the
// word at offset 4 is 0x5652)", ...
std::string describe_kind(const flic_scan_result& scan);

// The DOS date and time in a 32-bit field (date in the high word), or empty
// when it is not a valid one.
std::string dos_date_time(std::uint32_t value);

// The text report of one file; `frames` adds one line per frame record.
std::string text(const report& r, bool frames);

// One file's entry of the JSON document.
nlohmann::json json(const report& r, bool frames);
// The whole document of a run.
nlohmann::json json_document(const std::vector<nlohmann::json>& files, const std::string& program_version);

}  // namespace korvelin_info
