// The window host's geometry and scaling: where the 4:3 picture goes in a
// window of any size, the window's first size, and the nearest-neighbour
// stretch of the monitor's pixel grid to the pixels it covers. No SDL here:
// all of it works on plain sizes and buffers.
#pragma once

#include <cstddef>
#include <cstdint>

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

// Nearest-neighbour stretch of a width x height picture (3 bytes a pixel,
// red first) into out_w x out_h pixels of 0x00RRGGBB, rows out_pitch bytes apart.
void window_stretch(const std::uint8_t* rgb, int width, int height, std::uint32_t* out, int out_w, int out_h,
                    std::ptrdiff_t out_pitch);
