// The terminal host: shows the emulated VGA's monitor in the terminal that
// standard output is, for a machine without a display (over SSH, on a
// console). The picture is drawn through chafa (host/terminal_chafa.h) with
// the best graphics the terminal is known to offer: kitty or sixel images,
// else upper half blocks in the terminal's colours. It fills the terminal at
// 4:3 (host/terminal_layout.h) and follows its size.
//
// Neither a slow terminal nor the work of turning a picture into text holds
// up the animation's pacing: pictures are converted and written out on a
// thread of the host's own, each new picture once, at most 30 a second
// (host/terminal_pacing.h); a redraw waits in a bounded buffer
// (host/terminal_writer.h) until the terminal has taken it, and while one is
// still being converted or going out the next ones are dropped, not queued
// (the picture shown is then the latest one that fitted through). Keys are
// read from standard input (host/terminal_keys.h).
//
// The terminal is touched only from the first graphics mode on (raw mode,
// alternate screen, cursor hidden) and given back as it was on every way
// out: BIOS text mode, the end of the run, a failure while setting up,
// SIGINT, SIGTERM, SIGHUP, and a crash (host/terminal_restore.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "host/host.h"

class terminal_host : public korvelin_host {
public:
    terminal_host();  // touches nothing yet
    ~terminal_host() override;
    terminal_host(const terminal_host&) = delete;
    terminal_host& operator=(const terminal_host&) = delete;

    // korvelin_host
    vga_clock_kind clock() const override { return vga_clock_kind::wall_time; }
    void finish() override;
    bool key_waiting() override;
    int read_key() override;
    bool interrupt_pending() override;
    void write_output(std::string_view text) override;
    void vga_video_mode(std::uint8_t bios_mode) override;
    void vga_present(const vga_frame& frame, const vga_frame_info& info) override;

private:
    struct state;  // the terminal, the drawing thread and what they share, in terminal.cpp
    std::unique_ptr<state> s_;
};
