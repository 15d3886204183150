// Letterboxing and the nearest-neighbour stretch (see window_stretch.h).

#include "host/window_stretch.h"

#include <algorithm>
#include <cstring>
#include <vector>

window_rect window_letterbox(int out_w, int out_h) {
    if (out_w <= 0 || out_h <= 0) return {0, 0, 0, 0};
    // Width-bound when the output is wider than 4:3, height-bound otherwise;
    // 64-bit products so that no size overflows.
    long long w = out_w;
    long long h = out_h;
    if (w * 3 > h * 4) {
        w = h * 4 / 3;
    } else {
        h = w * 3 / 4;
    }
    return {static_cast<int>((out_w - w) / 2), static_cast<int>((out_h - h) / 2), static_cast<int>(w),
            static_cast<int>(h)};
}

int window_start_scale(int usable_w, int usable_h) { return std::max(1, std::min(usable_w / 320, usable_h / 240)); }

void window_stretch(const std::uint8_t* rgb, int width, int height, std::uint32_t* out, int out_w, int out_h,
                    std::ptrdiff_t out_pitch) {
    if (width <= 0 || height <= 0 || out_w <= 0 || out_h <= 0) return;
    // Nearest neighbour: output column x shows source column x * width / out_w,
    // and output rows that show the same source row are copies of each other.
    std::vector<int> from(static_cast<std::size_t>(out_w));
    for (int x = 0; x < out_w; ++x)
        from[static_cast<std::size_t>(x)] = static_cast<int>(static_cast<long long>(x) * width / out_w);
    std::vector<std::uint32_t> source(static_cast<std::size_t>(width));
    auto* base = reinterpret_cast<std::uint8_t*>(out);
    int last_src = -1;
    const std::uint32_t* last_row = nullptr;
    for (int y = 0; y < out_h; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(base + y * out_pitch);
        const int sy = static_cast<int>(static_cast<long long>(y) * height / out_h);
        if (sy == last_src) {
            std::memcpy(row, last_row, static_cast<std::size_t>(out_w) * sizeof(std::uint32_t));
            continue;
        }
        const std::uint8_t* p = rgb + static_cast<std::size_t>(sy) * static_cast<std::size_t>(width) * 3;
        for (int x = 0; x < width; ++x, p += 3)
            source[static_cast<std::size_t>(x)] = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
        for (int x = 0; x < out_w; ++x) row[x] = source[static_cast<std::size_t>(from[static_cast<std::size_t>(x)])];
        last_src = sy;
        last_row = row;
    }
}
