// The capture host: no display. It keeps the frames the monitor shows, with
// their emulated time stamps, plays scripted keys, and collects what the run
// prints. The end-to-end tests and `korvelin-export --screen` use it on the
// virtual clock; the player uses it headless (wall clock, keys from standard
// input, frames not kept) when there is neither a display nor a terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "clock/clock.h"
#include "host/host.h"
#include "host/pause.h"

class stop_signals;

struct capture_frame {
    vga_frame frame;
    vga_frame_info info;
};

struct capture_options {
    vga_clock_kind clock = vga_clock_kind::virtual_time;
    // Keep one frame per flip: the first frame a graphics mode shows from a
    // newly latched Start Address. After a mode set the Start Address counts
    // as 0, so the first flip to another page is caught even when no frame was
    // built in between.
    bool keep_frames = true;
    // Keep every frame the adapter builds instead (one per refresh, text
    // frames included).
    bool keep_every_refresh = false;
    // Keys already waiting when the run starts (each char one code).
    std::string keys_waiting;
    // A key arrives once this many flips have been shown; negative: never.
    long key_after_flips = -1;
    // The code that scripted key delivers.
    int key_after_flips_code = ' ';
    // The Pause key is pressed once this many flips have been shown
    // (negative: never), and the key that resumes comes pause_ms of real
    // time later. Neither reaches the program; the clock is held between.
    // Only the wall clock stands still: the virtual one moves with the
    // program alone.
    long pause_after_flips = -1;
    long pause_ms = 0;
    // Headless: each byte of standard input is a key; end of input brings one
    // more (dos_stdin_keys::end_of_input_key), once.
    bool keys_from_stdin = false;
    // Print to the real standard output as well as collecting it, and the
    // player's diagnostics to the real standard error.
    bool echo_output = false;
    // SIGINT and SIGTERM end the run as a key does (handlers held for the
    // host's lifetime).
    bool stop_on_signals = false;
    // Handed each flip's frame as it is shown (the exporter streams them).
    // It may throw: the exception does not go through the adapter, which is
    // in the middle of its events then. The host keeps it (failure()), hands
    // on no further flip, and stops the run as a key does: a key waits, long
    // delays are cut short, and the player ends as after any key, the
    // display given back.
    std::function<void(const capture_frame&)> on_flip;
    // Frames come with their rgb picture. The headless player shows nothing
    // and goes without; the exporter's --screen takes its colours from it.
    bool wants_rgb = true;
};

// The options of the headless player: wall clock, no frames kept, keys from
// standard input, output echoed, stopped by SIGINT and SIGTERM.
capture_options capture_headless_options();

class capture_host : public korvelin_host {
public:
    explicit capture_host(capture_options options = {});
    ~capture_host() override;
    capture_host(const capture_host&) = delete;
    capture_host& operator=(const capture_host&) = delete;

    const std::vector<capture_frame>& frames() const { return frames_; }
    const std::string& output() const { return output_; }
    // The player's diagnostics, the lines it wrote for standard error.
    const std::string& errors() const { return errors_; }
    std::size_t flips() const { return flips_; }
    // BIOS modes set during the run, in order (empty: the display was never touched).
    const std::vector<std::uint8_t>& video_modes() const { return video_modes_; }
    // What on_flip threw, or null; the caller rethrows it once the run is over.
    std::exception_ptr failure() const { return failure_; }

    // korvelin_host
    vga_clock_kind clock() const override { return options_.clock; }
    bool key_waiting() override;
    int read_key() override;
    void write_output(std::string_view text) override;
    void write_error(std::string_view line) override;
    bool interrupt_pending() override;
    void vga_video_mode(std::uint8_t bios_mode) override;
    void vga_present(const vga_frame& frame, const vga_frame_info& info) override;
    bool wants_rgb() const override { return options_.wants_rgb; }
    void finish() override;

private:
    capture_options options_;
    std::unique_ptr<stop_signals> signals_;
    std::vector<capture_frame> frames_;
    std::string output_;
    std::string errors_;
    std::vector<std::uint8_t> video_modes_;
    std::size_t flips_ = 0;
    std::size_t keys_read_ = 0;
    bool scripted_key_taken_ = false;
    std::exception_ptr failure_;
    bool failure_key_taken_ = false;
    bool have_last_start_ = false;
    std::uint16_t last_start_ = 0;
    dos_stdin_keys stdin_;

    // The scripted pause: pressed once, resumed from inside the clock's
    // waits, where the program is held.
    struct pause_waiter final : clock_waiter {
        capture_host* host = nullptr;
        void wait_until(std::int64_t monotonic_ns) override;
    };
    void press_scripted_pause();
    pause_state pause_;
    pause_waiter waiter_;
    bool pause_taken_ = false;
    std::int64_t resume_at_ns_ = 0;  // CLOCK_MONOTONIC
};
