// korvelin-export: converts one FLIC file into an animated GIF or a sequence
// of indexed PNG frames, either from the decoder's own frames or from what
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

namespace korvelin_export {

struct options {
    std::string input;
    std::string output;
    bool screen = false;                  // record the monitor instead of the decoder's frames
    std::optional<std::uint64_t> frames;  // how many frames; default one loop
    bool progress = false;                // progress bar on standard error
    unsigned threads = 0;                 // encoder threads; 0: one per core (at most 8)
};

// Exit statuses of the program.
inline constexpr int status_ok = 0;
inline constexpr int status_failed = 1;
inline constexpr int status_usage = 2;

// Every way an export can fail: the message for standard error (without the
// program's name) and the exit status. No output file is left behind.
struct failure : std::runtime_error {
    failure(int exit_status, const std::string& message) : std::runtime_error(message), status(exit_status) {}
    int status;
};

// Runs one export. Throws failure; writes nothing but the finished output.
void run(const options& opts);

// --- Pieces, for the tests -------------------------------------------------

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

}  // namespace korvelin_export
