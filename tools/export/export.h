// korvelin-export: converts one FLIC file into an animated GIF or WebP, a
// sequence of indexed PNG frames or a sprite sheet, either from the decoder's own frames or from what
// the emulated monitor shows while the player plays the file (--screen).
//
// The library behind the korvelin-export program; the tests call it
// directly. It drives the one decoder (flic_state) and the one emulated
// machine, so one export runs at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace korvelin_export {

struct options {
    std::string input;
    std::string output;
    bool screen = false;                  // record the monitor instead of the decoder's frames
    std::optional<std::uint64_t> frames;  // how many frames; default one loop
    bool progress = false;                // progress bar on standard error
    unsigned threads = 0;                 // encoder threads; 0: one per core (at most 8)
    std::uint64_t from = 1;               // the first frame written, from 1, counted on through the loop
    int scale = 1;                        // whole-number enlargement
    bool aspect_4_3 = false;              // rows stretched so the picture fills 4:3, as on a CRT
    int transparent = -1;                 // the palette index that shows nothing; -1: none
    int sheet_columns = 0;                // one PNG with the frames in a grid of this many columns; 0: no sheet
    std::uint64_t max_pixels = std::uint64_t{1} << 28;  // the largest picture, in and out, that is exported
};

// What a finished export has to say: the damage it found, one line each
// ("anim.flc: file ends inside frame 3 of 40"), for standard error.
struct outcome {
    std::vector<std::string> warnings;
};

// Exit statuses of the program.
inline constexpr int status_ok = 0;
inline constexpr int status_failed = 1;
inline constexpr int status_usage = 2;

// Every way an export can fail: the message for standard error (without the
// program's name) and the exit status. No output file is left behind.
struct failure : std::runtime_error {
    failure(int exit_status, const std::string& message, int error_number = 0)
        : std::runtime_error(message), status(exit_status), error(error_number) {}
    int status;
    int error;  // the errno of a failed read or write (ENOSPC: the disk is full), or 0
};

// Runs one export. Throws failure; writes nothing but the finished output.
outcome run(const options& opts);

// Several inputs, each exported by a child process of its own (the program at
// `program`, given the arguments in `child_args` and then the input and its
// output), at most `jobs` at a time. `output` may hold {name} (the input's
// name without its extension) and {dir} (its folder as given). Prints the
// summary; returns the exit status.
struct batch {
    std::string program;
    std::vector<std::string> child_args;
    std::string output;
    std::vector<std::string> inputs;
    unsigned jobs = 1;
    bool progress = false;
    bool sheet = false;  // each output is a sprite sheet, with its NAME.json beside it
};
int run_batch(const batch& b);

// Statuses of a child of run_batch beyond status_ok and status_failed: it
// exported with warnings, or it stopped for a full disk.
inline constexpr int status_child_damaged = 3;
inline constexpr int status_child_disk_full = 4;

// --- Pieces, for the tests -------------------------------------------------

// The output name for one input: {name} and {dir} replaced. Where the name
// holds a frame-number field, a % in what is put in is doubled, so it stays
// a % sign. Throws failure (status_usage) for any other {field}.
std::string output_for(std::string_view output, const std::string& input);

// A file name holding one frame-number field: %d, or %0Nd for at least N
// digits with leading zeros; %% stands for one %.
struct name_pattern {
    std::string prefix;
    std::string suffix;
    int digits = 0;  // 0: as many as the number needs
};

// Empty when `text` holds no field at all. Throws failure (status_usage) for
// a second field or any other % sequence.
std::optional<name_pattern> parse_pattern(std::string_view text);
std::string format_name(const name_pattern& pattern, std::uint64_t number);

// GIF delays are whole centiseconds between 2 and 65535. The rounding error
// of each frame is carried into the next, so a run of frames lasts as long as
// its emulated or stated time; what a bound cuts off is not carried.
class delay_carry {
public:
    std::uint16_t next(std::int64_t delay_ns);

private:
    std::int64_t error_ns_ = 0;
};

// The same in whole milliseconds, from 1 to 2^24 - 1 (what a WebP frame
// holds), for WebP frames and sprite sheet durations.
class millisecond_carry {
public:
    std::uint32_t next(std::int64_t delay_ns);

private:
    std::int64_t error_ns_ = 0;
};

}  // namespace korvelin_export
