#include "bench/animation.h"

#include <cstdint>
#include <random>
#include <vector>

namespace bench {

flicwriter::bytes make_animation(scene what, flicwriter::delta_kind delta, std::uint32_t speed_ms) {
    std::mt19937 rng(20261223);
    const std::size_t w = width, h = height;

    // A wide strip of coloured runs (4 to 19 pixels, some with noise in them)
    // that scrolls through the middle third of the picture, 23 pixels a
    // frame: more than the longest run, so nearly every pixel of the band
    // changes (with the sprites, about 35 % of the picture per frame).
    const std::size_t strip_w = 2048;
    const bool everywhere = what == scene::everywhere;
    const std::size_t band = everywhere ? h : h / 3;
    const std::size_t band_top = everywhere ? 0 : h / 3;
    std::vector<std::uint8_t> strip(strip_w * band);
    for (std::size_t y = 0; y < band; ++y) {
        std::size_t x = 0;
        while (x < strip_w) {
            const std::size_t run = 4 + rng() % 16;
            const auto colour = static_cast<std::uint8_t>(rng());
            const bool noisy = rng() % 4 == 0;
            for (std::size_t i = 0; i < run && x < strip_w; ++i, ++x)
                strip[y * strip_w + x] = noisy ? static_cast<std::uint8_t>(rng()) : colour;
        }
    }
    // A still background: flat areas and some texture.
    std::vector<std::uint8_t> background(w * h);
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x)
            background[y * w + x] =
                static_cast<std::uint8_t>(((x / 40 + y / 30) % 2 == 0) ? 16 + y / 16 : (x ^ y) & 0x3F);

    flicwriter::palette colours{};
    for (int i = 0; i < 256; ++i) {
        colours[3 * static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
        colours[3 * i + 1] = static_cast<std::uint8_t>(255 - i);
        colours[3 * i + 2] = static_cast<std::uint8_t>((i * 5) & 0xFF);
    }

    std::vector<flicwriter::animation_frame> out;
    out.reserve(frames);
    for (int t = 0; t < frames; ++t) {
        flicwriter::animation_frame f;
        f.image = background;
        for (std::size_t y = 0; what != scene::sprites && y < band; ++y) {
            const std::size_t shift = (static_cast<std::size_t>(t) * 23 + y / 8) % strip_w;
            for (std::size_t x = 0; x < w; ++x)
                f.image[(band_top + y) * w + x] = strip[y * strip_w + (x + shift) % strip_w];
        }
        // Eight 32 x 32 sprites on their own paths above and below the band.
        for (int s = 0; s < 8; ++s) {
            const std::size_t sx =
                (static_cast<std::size_t>(s) * 80 + static_cast<std::size_t>(t) * (3 + s)) % (w - 32);
            const std::size_t third = h / 3;
            const std::size_t base = s < 4 ? 20 : 2 * third + 20;
            const std::size_t sy = base + (static_cast<std::size_t>(t) * (1 + s % 3)) % (third - 52);
            for (std::size_t y = 0; y < 32; ++y)
                for (std::size_t x = 0; x < 32; ++x)
                    if ((x - 16) * (x - 16) + (y - 16) * (y - 16) < 256)
                        f.image[(sy + y) * w + sx + x] = static_cast<std::uint8_t>(200 + s + ((x + y) & 3));
        }
        if (t > 0 && t % 10 == 0) {
            // A palette change: 64 entries cycle.
            for (int i = 192; i < 256; ++i)
                for (int c = 0; c < 3; ++c)
                    colours[3 * i + c] = static_cast<std::uint8_t>(colours[3 * i + c] + 17 * (c + 1));
        }
        f.colors = colours;
        out.push_back(std::move(f));
    }

    flicwriter::animation_options o;
    o.width = width;
    o.height = height;
    o.kind = flicwriter::variant::flc;
    o.speed = speed_ms;
    o.delta = delta;
    o.ring_frame = true;
    return flicwriter::write_animation(o, out);
}

}  // namespace bench
