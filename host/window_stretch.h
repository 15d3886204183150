// The window host's geometry and scaling: where the 4:3 picture goes in a
// window of any size, the window's first size, and the nearest-neighbour
// stretch of the monitor's pixel grid to the pixels it covers. No SDL here:
// all of it works on plain sizes and buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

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

// A picture of palette indices, one byte a pixel, rows `width` apart, and
// the 0x00RRGGBB colour each index shows.
struct window_picture {
    const std::uint8_t* index;
    const std::uint32_t* colours;  // 256 entries
    int width, height;
};

// Where the nearest-neighbour stretch of a width x height picture to
// out_w x out_h pixels shows the picture's rectangle `part`: every output
// pixel whose nearest source pixel lies in it. Empty if `part` is.
window_rect window_stretched(window_rect part, int width, int height, int out_w, int out_h);

// Nearest-neighbour stretch of the picture's rectangle `part` (the whole
// picture if omitted) into the out_w x out_h pixels of 0x00RRGGBB at `out`,
// rows out_pitch bytes apart: only the pixels window_stretched names are
// written. Returns them.
window_rect window_stretch(const window_picture& picture, std::uint32_t* out, int out_w, int out_h,
                           std::ptrdiff_t out_pitch, window_rect part);
window_rect window_stretch(const window_picture& picture, std::uint32_t* out, int out_w, int out_h,
                           std::ptrdiff_t out_pitch);

// The rows of a picture that differ from the one before it, as a few
// rectangles to draw again: the picture is cut into bands of `band_rows`
// rows, and each band with a change gives one rectangle, from its first to
// its last changed row and across every column changed in between. Both
// pictures are width x height indices.
std::vector<window_rect> window_changes(const std::uint8_t* before, const std::uint8_t* after, int width, int height,
                                        int band_rows);
