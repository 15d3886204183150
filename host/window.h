// The window host: shows what the emulated VGA puts on its monitor in an SDL2
// window, the way a CRT would, with the picture at 4:3 whatever the mode's
// pixel grid, scaled nearest-neighbour and letterboxed in a window of any
// size. Keys come from the window; closing it counts as a key.
//
// The window opens when the program sets its first graphics mode and closes
// when it goes back to BIOS text mode, so a run that fails at start-up never
// shows one. Every SDL resource belongs to the host and is given back on
// every way out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "host/host.h"
#include "host/pc_keys.h"

// A rectangle in window pixels.
struct window_rect {
    int x, y, w, h;
    friend bool operator==(const window_rect&, const window_rect&) = default;
};

// The largest 4:3 picture that fits an output of out_w x out_h pixels,
// centred, the rest left black.
window_rect window_letterbox(int out_w, int out_h);

// The window's first size: the largest whole multiple of 320x240 that fits
// the usable screen area (at least 1x).
int window_start_scale(int usable_w, int usable_h);

// The PC key that an SDL key press makes (SDL_Keycode, SDL_Keymod), read
// as a US keyboard would; none for keys that make no keystroke on a PC.
pc_key window_pc_key(std::int32_t sdl_keycode, std::uint16_t sdl_keymod);

// Nearest-neighbour stretch of a width x height picture (3 bytes a pixel,
// red first) into out_w x out_h pixels of 0x00RRGGBB, rows out_pitch bytes apart.
void window_stretch(const std::uint8_t* rgb, int width, int height, std::uint32_t* out, int out_w, int out_h,
                    std::ptrdiff_t out_pitch);

struct window_sdl;  // the SDL resources, defined with the code
class stop_signals;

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

private:
    explicit window_host(std::string title, std::unique_ptr<window_sdl> sdl);
    void pump_events();
    void push_key(pc_key key);
    void open_window();
    void close_window();
    void draw();
    void draw_to_surface();

    std::string title_;
    std::unique_ptr<window_sdl> sdl_;
    std::unique_ptr<stop_signals> signals_;  // SIGINT and SIGTERM end playback as a key
    bool close_requested_ = false;           // the window was closed; its key not yet read
    std::deque<std::uint8_t> keys_;
    bool surface_ = false;   // drawing straight into the window's image, no renderer
    bool software_ = false;  // the picture is stretched on the CPU
    bool exposed_ = false;   // the whole window must be drawn again, bars too
    int surface_width_ = 0;  // the window image's size at the last draw
    int surface_height_ = 0;
    int shown_width_ = 0;  // the picture to show, at the mode's pixel grid
    int shown_height_ = 0;
    std::vector<std::uint8_t> shown_rgb_;
    int texture_width_ = 0;  // the texture that holds it (stretched, on the CPU)
    int texture_height_ = 0;
    bool redraw_ = false;  // changed, exposed or resized since the last draw
};
