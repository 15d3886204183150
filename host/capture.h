// The capture host: no display. It keeps the frames the monitor shows, with
// their emulated time stamps, plays scripted keys, and collects what the run
// prints. The end-to-end tests and `korvelin-export --screen` use it on the
// virtual clock; the player uses it headless (wall clock, keys from standard
// input, frames not kept) when there is neither a display nor a terminal.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "host/host.h"

struct capture_frame {
    vga_frame frame;
    vga_frame_info info;
};

struct capture_options {
    vga_clock_kind clock = vga_clock_kind::virtual_time;
    // Keep one frame per flip: the first frame shown from a newly latched
    // Start Address (or the first frame after a mode set).
    bool keep_frames = true;
    // Keep every frame the adapter builds instead (one per refresh).
    bool keep_every_refresh = false;
    // Keys already waiting when the run starts (each char one code).
    std::string keys_waiting;
    // A key arrives once this many flips have been shown; negative: never.
    long key_after_flips = -1;
    // Headless: each byte of standard input is a key; end of input brings none.
    bool keys_from_stdin = false;
    // Print to the real standard output as well as collecting it.
    bool echo_output = false;
    // Handed each flip's frame as it is shown (the exporter streams them).
    std::function<void(const capture_frame&)> on_flip;
};

class capture_host : public korvelin_host {
public:
    explicit capture_host(capture_options options = {});

    const std::vector<capture_frame>& frames() const { return frames_; }
    const std::string& output() const { return output_; }
    std::size_t flips() const { return flips_; }

    // korvelin_host
    vga_clock_kind clock() const override { return options_.clock; }
    bool key_waiting() override;
    int read_key() override;
    void write_output(std::string_view text) override;
    void vga_video_mode(std::uint8_t bios_mode) override;
    void vga_present(const vga_frame& frame, const vga_frame_info& info) override;

private:
    capture_options options_;
    std::vector<capture_frame> frames_;
    std::string output_;
    std::size_t flips_ = 0;
    std::size_t keys_read_ = 0;
    bool have_last_start_ = false;
    std::uint16_t last_start_ = 0;
    bool stdin_ended_ = false;
};
