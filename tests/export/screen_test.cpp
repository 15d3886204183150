// --screen: what the monitor shows while the player plays the file, one
// picture per flip, with the DAC's colours and the emulated frame times.
#include <gtest/gtest.h>

#include "tests/export/support.h"
#include "tools/export/export.h"

namespace {

using namespace export_test;

constexpr int screen_w = 320, screen_h = 240;
constexpr std::uint8_t edge_colour = 15;

// The DAC keeps 6 bits of each component and the monitor shows v as (v << 2) | (v >> 4).
std::uint8_t as_dac_shows(std::uint8_t component) {
    const int v = component >> 2;
    return static_cast<std::uint8_t>((v << 2) | (v >> 4));
}

std::vector<fw::animation_frame> colourful(int w, int h, int frames) {
    auto anim = moving_block(w, h, frames, 3, 2);
    // Components whose low bits the DAC loses, and the extremes.
    for (auto& f : anim) {
        f.colors[3] = 0x80, f.colors[4] = 0x41, f.colors[5] = 0xFF;  // entry 1
        f.colors[6] = 0x03, f.colors[7] = 0x7F, f.colors[8] = 0x00;  // entry 2
    }
    return anim;
}

// The animation's corner of the screen, edge lines included, against the decoder's picture.
std::string compare_corner(const picture& screen, const picture& anim) {
    if (screen.width != screen_w || screen.height != screen_h)
        return "screen is " + std::to_string(screen.width) + "x" + std::to_string(screen.height);
    for (int y = 0; y < anim.height; ++y)
        for (int x = 0; x < anim.width; ++x) {
            const bool edge = x == anim.width - 1 || y == anim.height - 1;
            const int want = edge ? edge_colour : anim.pixels[static_cast<std::size_t>(y) * anim.width + x];
            const int got = screen.pixels[static_cast<std::size_t>(y) * screen_w + x];
            if (got != want)
                return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is " + std::to_string(got) +
                       ", want " + std::to_string(want) + (edge ? " (edge line)" : "");
        }
    for (std::size_t i = 0; i < 768; ++i)
        if (screen.colors[i] != as_dac_shows(anim.colors[i]))
            return "palette entry " + std::to_string(i / 3) + " component " + "RGB"[i % 3] + " is " +
                   std::to_string(screen.colors[i]) + ", want " + std::to_string(as_dac_shows(anim.colors[i]));
    return "";
}

std::string make_input(const scratch_dir& dir, bool ring, int frames) {
    fw::animation_options o;
    o.width = 64;
    o.height = 48;
    o.speed = 100;
    o.ring_frame = ring;
    std::string path = dir / "anim.flc";
    write_file(path, fw::write_animation(o, colourful(o.width, o.height, frames)));
    return path;
}

// The same in the colours a GIF viewer shows (the GIF's indices are its own).
std::string compare_corner_colours(const std::vector<std::uint8_t>& seen, const picture& anim) {
    if (seen.size() != std::size_t{3} * screen_w * screen_h)
        return "screen holds " + std::to_string(seen.size() / 3) + " pixels";
    for (int y = 0; y < anim.height; ++y)
        for (int x = 0; x < anim.width; ++x) {
            const bool edge = x == anim.width - 1 || y == anim.height - 1;
            const auto ux = static_cast<std::size_t>(x), uy = static_cast<std::size_t>(y);
            const std::size_t index = edge ? edge_colour : anim.pixels[uy * static_cast<std::size_t>(anim.width) + ux];
            const std::size_t at = 3 * (uy * screen_w + ux);
            for (std::size_t k = 0; k < 3; ++k)
                if (seen[at + k] != as_dac_shows(anim.colors[3 * index + k]))
                    return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") component " + "RGB"[k] +
                           " is " + std::to_string(seen[at + k]) + ", want " +
                           std::to_string(as_dac_shows(anim.colors[3 * index + k])) + (edge ? " (edge line)" : "");
        }
    return "";
}

TEST(ScreenExport, GifShowsEachFlipWithItsEmulatedTime) {
    scratch_dir dir;
    const std::string input = make_input(dir, true, 6);
    korvelin_export::options opts;
    opts.input = input;
    opts.output = dir / "screen.gif";
    opts.screen = true;
    ASSERT_NO_THROW(korvelin_export::run(opts));
    ASSERT_EQ(dir.names(), (std::vector<std::string>{"anim.flc", "screen.gif"}));

    const gif_file gif = read_gif(opts.output);
    const auto decoded = decode_frames(input, 6);
    ASSERT_EQ(gif.frames.size(), 6u);
    EXPECT_TRUE(gif.loops_forever);
    for (std::size_t k = 0; k < 6; ++k) {
        const int n = static_cast<int>(k) + 1;
        EXPECT_EQ(compare_corner_colours(gif.frames[k].seen, decoded[k]), "") << "flip " << n;
        // 100 ms of delay, plus the wait for the retrace at the flip and the
        // rest of the refresh in which the delay ends (59.71 Hz): never less.
        EXPECT_GE(gif.frames[k].delay_cs, 10) << "flip " << n;
        EXPECT_LE(gif.frames[k].delay_cs, 14) << "flip " << n;
    }
}

struct screen_png_case {
    const char* what;
    bool ring;
    std::uint64_t frames;
    std::size_t want;
};

TEST(ScreenExport, PngSequenceGoesOnThroughTheLoopOrStops) {
    const screen_png_case cases[] = {
        {"looping file, past the loop", true, 9, 9},
        {"file without ring frame ends after its last frame", false, 9, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        const std::string input = make_input(dir, c.ring, 5);
        korvelin_export::options opts;
        opts.input = input;
        opts.output = dir / "s%d.png";
        opts.screen = true;
        opts.frames = c.frames;
        ASSERT_NO_THROW(korvelin_export::run(opts));
        EXPECT_EQ(dir.names().size(), c.want + 1);
        const auto decoded = decode_frames(input, c.want);
        ASSERT_EQ(decoded.size(), c.want);
        for (std::size_t k = 0; k < c.want; ++k)
            EXPECT_EQ(compare_corner(read_png(dir / ("s" + std::to_string(k + 1) + ".png")), decoded[k]), "")
                << "flip " << k + 1;
    }
}

}  // namespace
