// The demo animation (see demo.h). Palette layout:
//   0          black
//   15         the grey the player's edge lines are drawn in
//   16..111    the swirl: 96 colours that rotate through a gradient
//   128..223   three balls of 32 shades each, dark rim to highlight
//   239        the title's shadow
//   240..246   the title, one colour per glyph row, pulsing

#include "tools/demo/demo.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace {

constexpr double tau = 2.0 * std::numbers::pi;
constexpr int swirl_first = 16;
constexpr int swirl_colours = 96;
constexpr int swirl_step = 4;  // colours the swirl turns by per frame: a turn every 24 frames
constexpr int ball_first = 128;
constexpr int ball_shades = 32;
constexpr int title_shadow = 239;
constexpr int title_first = 240;

struct rgb {
    double r, g, b;
};

std::uint8_t component(double v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }

void set_colour(flicwriter::palette& pal, int index, rgb c) {
    pal[static_cast<std::size_t>(index) * 3 + 0] = component(c.r);
    pal[static_cast<std::size_t>(index) * 3 + 1] = component(c.g);
    pal[static_cast<std::size_t>(index) * 3 + 2] = component(c.b);
}

// A dark, smooth loop of blues, violets and teals (a cosine gradient).
rgb swirl_gradient(double x) {
    return {0.22 + 0.20 * std::cos(tau * (x + 0.00)), 0.14 + 0.13 * std::cos(tau * (x + 0.33)),
            0.36 + 0.28 * std::cos(tau * (x + 0.67))};
}

constexpr std::array<rgb, 3> ball_colours = {{{1.00, 0.45, 0.15}, {0.45, 0.95, 0.25}, {0.25, 0.65, 1.00}}};

// The title's glyphs, 5 x 7, a set bit a lit pixel (bit 4 the left column).
constexpr std::array<std::array<std::uint8_t, 7>, 8> title_glyphs = {{
    {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11},  // K
    {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E},  // O
    {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11},  // R
    {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04},  // V
    {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F},  // E
    {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F},  // L
    {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E},  // I
    {0x11, 0x19, 0x15, 0x13, 0x11, 0x11, 0x11},  // N
}};
constexpr int title_scale = 3;
constexpr int title_pitch = 6 * title_scale;

// Where a ball is at phase p (0..1 over the loop), and how near (z, -1..1).
struct ball_place {
    double x, y, z;
};
ball_place ball_at(int ball, double p) {
    const double phase = ball * tau / 3.0;
    return {160.0 + 118.0 * std::sin(tau * p + phase), 112.0 + 58.0 * std::sin(2.0 * tau * p + 1.7 * phase),
            std::cos(tau * p + phase)};
}

void plot(flicwriter::bytes& image, int x, int y, int index) {
    if (x < 0 || y < 0 || x >= demo_width || y >= demo_height) return;
    image[static_cast<std::size_t>(y) * demo_width + static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(index);
}

void draw_swirl(flicwriter::bytes& image) {
    for (int y = 0; y < demo_height; ++y) {
        for (int x = 0; x < demo_width; ++x) {
            const double dx = x - 159.5;
            const double dy = (y - 99.5) * 1.2;
            const double r = std::sqrt(dx * dx + dy * dy);
            // Two spiral arms: the band number grows outwards and around.
            const double v = r / 1.25 + std::atan2(dy, dx) * 2.0 * swirl_colours / tau;
            const int band = static_cast<int>(std::floor(v));
            plot(image, x, y, swirl_first + ((band % swirl_colours) + swirl_colours) % swirl_colours);
        }
    }
}

void draw_ball(flicwriter::bytes& image, int ball, const ball_place& at) {
    const double radius = 19.0 + 6.0 * at.z;
    const double lx = -0.45, ly = -0.55, lz = 0.70;  // light from the upper left, in front
    const int x0 = static_cast<int>(std::floor(at.x - radius));
    const int x1 = static_cast<int>(std::ceil(at.x + radius));
    const int y0 = static_cast<int>(std::floor(at.y - radius));
    const int y1 = static_cast<int>(std::ceil(at.y + radius));
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            const double nx = (x + 0.5 - at.x) / radius;
            const double ny = (y + 0.5 - at.y) / radius;
            const double nn = nx * nx + ny * ny;
            if (nn > 1.0) continue;
            const double nz = std::sqrt(1.0 - nn);
            const double diffuse = std::max(0.0, nx * lx + ny * ly + nz * lz);
            const double light = 0.12 + 0.70 * diffuse + 0.18 * std::pow(diffuse, 24.0);
            const int shade = std::clamp(static_cast<int>(light * ball_shades), 0, ball_shades - 1);
            plot(image, x, y, ball_first + ball * ball_shades + shade);
        }
    }
}

void draw_title(flicwriter::bytes& image, double p) {
    const int width = static_cast<int>(title_glyphs.size()) * title_pitch - title_scale;
    const int left = (demo_width - width) / 2;
    for (std::size_t g = 0; g < title_glyphs.size(); ++g) {
        // Each letter bobs on a wave that runs along the title three times a loop.
        const double wave = std::sin(tau * (3.0 * p - static_cast<double>(g) / 8.0));
        const int top = 12 + static_cast<int>(std::lround(5.0 * wave));
        const int gx = left + static_cast<int>(g) * title_pitch;
        for (int pass = 0; pass < 2; ++pass) {  // the shadow first, then the letter
            const int off = pass == 0 ? 2 : 0;
            for (int row = 0; row < 7; ++row) {
                for (int col = 0; col < 5; ++col) {
                    if ((title_glyphs[g][static_cast<std::size_t>(row)] & (0x10 >> col)) == 0) continue;
                    const int index = pass == 0 ? title_shadow : title_first + row;
                    for (int sy = 0; sy < title_scale; ++sy)
                        for (int sx = 0; sx < title_scale; ++sx)
                            plot(image, gx + col * title_scale + sx + off, top + row * title_scale + sy + off, index);
                }
            }
        }
    }
}

flicwriter::palette demo_palette(int t) {
    flicwriter::palette pal{};
    set_colour(pal, 15, {0.62, 0.62, 0.70});
    for (int i = 0; i < swirl_colours; ++i) {
        const int turned = (i + swirl_step * t) % swirl_colours;
        set_colour(pal, swirl_first + i, swirl_gradient(static_cast<double>(turned) / swirl_colours));
    }
    for (int b = 0; b < 3; ++b) {
        const rgb c = ball_colours[static_cast<std::size_t>(b)];
        for (int s = 0; s < ball_shades; ++s) {
            const double k = static_cast<double>(s) / (ball_shades - 1);
            const double white = std::pow(std::max(0.0, (k - 0.78) / 0.22), 2.0);  // the highlight
            set_colour(pal, ball_first + b * ball_shades + s,
                       {c.r * k + (1.0 - c.r * k) * white, c.g * k + (1.0 - c.g * k) * white,
                        c.b * k + (1.0 - c.b * k) * white});
        }
    }
    set_colour(pal, title_shadow, {0.02, 0.02, 0.06});
    // Gold, lighter at the top of each letter, pulsing three times a loop.
    const double pulse = 0.80 + 0.20 * std::sin(tau * 3.0 * t / demo_frames);
    for (int row = 0; row < 7; ++row) {
        const double k = pulse * (1.0 - 0.07 * row);
        set_colour(pal, title_first + row, {1.00 * k, 0.82 * k, 0.35 * k});
    }
    return pal;
}

}  // namespace

flicwriter::animation_frame demo_frame(int t) {
    t = ((t % demo_frames) + demo_frames) % demo_frames;
    const double p = static_cast<double>(t) / demo_frames;
    flicwriter::animation_frame frame;
    frame.image.assign(static_cast<std::size_t>(demo_width) * demo_height, 0);
    draw_swirl(frame.image);
    // The far ball first, so the nearer ones pass in front of it.
    std::array<int, 3> order = {0, 1, 2};
    std::array<ball_place, 3> at{};
    for (int b = 0; b < 3; ++b) at[static_cast<std::size_t>(b)] = ball_at(b, p);
    std::sort(order.begin(), order.end(),
              [&](int a, int b) { return at[static_cast<std::size_t>(a)].z < at[static_cast<std::size_t>(b)].z; });
    for (int b : order) draw_ball(frame.image, b, at[static_cast<std::size_t>(b)]);
    draw_title(frame.image, p);
    frame.colors = demo_palette(t);
    return frame;
}

flicwriter::bytes demo_file(flicwriter::variant kind) {
    std::vector<flicwriter::animation_frame> frames;
    frames.reserve(demo_frames);
    for (int t = 0; t < demo_frames; ++t) frames.push_back(demo_frame(t));
    flicwriter::animation_options options;
    options.width = demo_width;
    options.height = demo_height;
    options.kind = kind;
    options.speed = kind == flicwriter::variant::flc ? 40 : 1;
    options.ring_frame = true;
    return flicwriter::write_animation(options, frames);
}
