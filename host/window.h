// The window host: shows what the emulated VGA puts on its monitor in an SDL2
// window, the way a CRT would, with the picture at 4:3 whatever the mode's
// pixel grid, scaled nearest-neighbour and letterboxed in a window of any
// size (host/window_stretch.h). Keys come from the window (host/window_keys.h);
// closing it counts as a key. The Pause key pauses as on a PC (host/pause.h):
// the clock is held until the next keystroke, the title says "paused", and
// the program sees neither key.
//
// The window opens when the program sets its first graphics mode and closes
// when it goes back to BIOS text mode, so a run that fails at start-up never
// shows one. Every SDL resource belongs to the host and is given back on
// every way out.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "host/host.h"

class window_host : public korvelin_host {
public:
    // The host, or null when there is no display to open a window on (no X11
    // or Wayland display, or SDL cannot reach it). `title` names the window.
    static std::unique_ptr<window_host> open(std::string title);
    ~window_host() override;

    window_host(const window_host&) = delete;
    window_host& operator=(const window_host&) = delete;

    // korvelin_host
    vga_clock_kind clock() const override { return vga_clock_kind::wall_time; }
    void finish() override;
    bool key_waiting() override;
    int read_key() override;
    bool interrupt_pending() override;
    void write_output(std::string_view text) override;
    void vga_video_mode(std::uint8_t bios_mode) override;
    void vga_present(const vga_frame& frame, const vga_frame_info& info) override;
    // The picture is drawn from its indices and colours.
    bool wants_rgb() const override { return false; }

private:
    struct state;  // SDL's resources and the picture shown, in window.cpp
    explicit window_host(std::unique_ptr<state> s);
    std::unique_ptr<state> s_;
};
