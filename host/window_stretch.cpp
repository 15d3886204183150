// Letterboxing and the nearest-neighbour stretch (see window_stretch.h).

#include "host/window_stretch.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

namespace {

// The first output pixel (of `out` in all) whose nearest source pixel (of
// `in`) is at or past source pixel `at`: the least x with x * in / out >= at.
int first_showing(long long at, int in, int out) { return static_cast<int>((at * out + in - 1) / in); }

window_rect clipped(window_rect part, int width, int height) {
    const int x0 = std::clamp(part.x, 0, width);
    const int y0 = std::clamp(part.y, 0, height);
    const int x1 =
        std::clamp(static_cast<int>(std::min<long long>(static_cast<long long>(part.x) + part.w, width)), x0, width);
    const int y1 =
        std::clamp(static_cast<int>(std::min<long long>(static_cast<long long>(part.y) + part.h, height)), y0, height);
    return {x0, y0, x1 - x0, y1 - y0};
}

// n source pixels' colours, each k times over, into `out`.
void widen(const std::uint8_t* src, int n, const std::uint32_t* colours, int k, std::uint32_t* out) {
    for (int i = 0; i < n; ++i) {
        const std::uint32_t c = colours[src[i]];
        for (int j = 0; j < k; ++j) *out++ = c;
    }
}

#if defined(__SSE2__)
// The same for k = 2, 3 or 4, four source pixels at a time: their colours
// in one register, shuffled into the k registers they fill. Stretching
// 320x240 to 960x720 (these rows and the copies of them) took 110 us a
// picture on this machine, against 120 to 150 us with the loop above.
template <int K>
void widen_sse2(const std::uint8_t* src, int n, const std::uint32_t* colours, std::uint32_t* out) {
    constexpr std::ptrdiff_t out_step = std::ptrdiff_t{4} * K;  // output pixels per four source pixels
    int i = 0;
    for (; i + 4 <= n; i += 4, src += 4, out += out_step) {
        const __m128i c = _mm_set_epi32(static_cast<int>(colours[src[3]]), static_cast<int>(colours[src[2]]),
                                        static_cast<int>(colours[src[1]]), static_cast<int>(colours[src[0]]));
        auto* o = reinterpret_cast<__m128i*>(out);
        if constexpr (K == 2) {
            _mm_storeu_si128(o, _mm_unpacklo_epi32(c, c));
            _mm_storeu_si128(o + 1, _mm_unpackhi_epi32(c, c));
        } else if constexpr (K == 3) {
            _mm_storeu_si128(o, _mm_shuffle_epi32(c, _MM_SHUFFLE(1, 0, 0, 0)));
            _mm_storeu_si128(o + 1, _mm_shuffle_epi32(c, _MM_SHUFFLE(2, 2, 1, 1)));
            _mm_storeu_si128(o + 2, _mm_shuffle_epi32(c, _MM_SHUFFLE(3, 3, 3, 2)));
        } else {
            _mm_storeu_si128(o, _mm_shuffle_epi32(c, _MM_SHUFFLE(0, 0, 0, 0)));
            _mm_storeu_si128(o + 1, _mm_shuffle_epi32(c, _MM_SHUFFLE(1, 1, 1, 1)));
            _mm_storeu_si128(o + 2, _mm_shuffle_epi32(c, _MM_SHUFFLE(2, 2, 2, 2)));
            _mm_storeu_si128(o + 3, _mm_shuffle_epi32(c, _MM_SHUFFLE(3, 3, 3, 3)));
        }
    }
    widen(src, n - i, colours, K, out);
}
#endif

void widen_row(const std::uint8_t* src, int n, const std::uint32_t* colours, int k, std::uint32_t* out) {
#if defined(__SSE2__)
    switch (k) {
        case 2: widen_sse2<2>(src, n, colours, out); return;
        case 3: widen_sse2<3>(src, n, colours, out); return;
        case 4: widen_sse2<4>(src, n, colours, out); return;
        default: break;
    }
#endif
    widen(src, n, colours, k, out);
}

}  // namespace

window_rect window_stretched(window_rect part, int width, int height, int out_w, int out_h) {
    if (width <= 0 || height <= 0 || out_w <= 0 || out_h <= 0) return {0, 0, 0, 0};
    const window_rect p = clipped(part, width, height);
    if (p.w <= 0 || p.h <= 0) return {0, 0, 0, 0};
    const int x0 = first_showing(p.x, width, out_w);
    const int x1 = first_showing(static_cast<long long>(p.x) + p.w, width, out_w);
    const int y0 = first_showing(p.y, height, out_h);
    const int y1 = first_showing(static_cast<long long>(p.y) + p.h, height, out_h);
    if (x1 <= x0 || y1 <= y0) return {0, 0, 0, 0};
    return {x0, y0, x1 - x0, y1 - y0};
}

window_rect window_stretch(const window_picture& picture, std::uint32_t* out, int out_w, int out_h,
                           std::ptrdiff_t out_pitch) {
    return window_stretch(picture, out, out_w, out_h, out_pitch, {0, 0, picture.width, picture.height});
}

window_rect window_stretch(const window_picture& picture, std::uint32_t* out, int out_w, int out_h,
                           std::ptrdiff_t out_pitch, window_rect part) {
    const int width = picture.width;
    const int height = picture.height;
    const window_rect r = window_stretched(part, width, height, out_w, out_h);
    if (r.w <= 0 || r.h <= 0) return r;
    // Nearest neighbour: output column x shows source column x * width / out_w,
    // and output rows that show the same source row are copies of each other.
    // A whole multiple (a window of 960 for 320 pixels) writes each source
    // pixel's colour k times over; any other width looks its columns up.
    const bool whole_multiple = out_w % width == 0;
    const int k = out_w / width;
    std::vector<int> from;
    if (!whole_multiple) {
        from.resize(static_cast<std::size_t>(r.w));
        for (int x = 0; x < r.w; ++x)
            from[static_cast<std::size_t>(x)] = static_cast<int>(static_cast<long long>(r.x + x) * width / out_w);
    }
    const std::uint32_t* colours = picture.colours;
    auto* base = reinterpret_cast<std::uint8_t*>(out);
    int last_src = -1;
    const std::uint32_t* last_row = nullptr;
    for (int y = r.y; y < r.y + r.h; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(base + y * out_pitch) + r.x;
        const int sy = static_cast<int>(static_cast<long long>(y) * height / out_h);
        if (sy == last_src) {
            std::memcpy(row, last_row, static_cast<std::size_t>(r.w) * sizeof(std::uint32_t));
            continue;
        }
        const std::uint8_t* src = picture.index + static_cast<std::size_t>(sy) * static_cast<std::size_t>(width);
        if (whole_multiple) {
            // r.x and r.w are multiples of k here.
            widen_row(src + r.x / k, r.w / k, colours, k, row);
        } else {
            for (int x = 0; x < r.w; ++x) row[x] = colours[src[from[static_cast<std::size_t>(x)]]];
        }
        last_src = sy;
        last_row = row;
    }
    return r;
}

std::vector<window_rect> window_changes(const std::uint8_t* before, const std::uint8_t* after, int width, int height,
                                        int band_rows) {
    std::vector<window_rect> changes;
    if (width <= 0 || height <= 0) return changes;
    band_rows = std::max(1, band_rows);
    const auto w = static_cast<std::size_t>(width);
    for (int top = 0; top < height; top += band_rows) {
        const int bottom = std::min(height, top + band_rows);
        int y0 = -1;
        int y1 = -1;
        std::size_t x0 = w;
        std::size_t x1 = 0;
        for (int y = top; y < bottom; ++y) {
            const std::uint8_t* b = before + static_cast<std::size_t>(y) * w;
            const std::uint8_t* a = after + static_cast<std::size_t>(y) * w;
            if (std::memcmp(a, b, w) == 0) continue;
            std::size_t first = 0;
            while (a[first] == b[first]) ++first;
            std::size_t last = w - 1;
            while (a[last] == b[last]) --last;
            if (y0 < 0) y0 = y;
            y1 = y;
            x0 = std::min(x0, first);
            x1 = std::max(x1, last);
        }
        if (y0 >= 0) changes.push_back({static_cast<int>(x0), y0, static_cast<int>(x1 - x0 + 1), y1 - y0 + 1});
    }
    return changes;
}
