// Animated GIFs read back with giflib's reader: the picture composed after
// every frame, its colour table and its delay, the loop extension, and the
// rectangles and transparency that keep the file small.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>

#include "tests/export/support.h"
#include "tests/support/corpus.h"
#include "tools/export/export.h"

namespace {

using namespace export_test;

// Exports FLI and FLC animations to GIF through korvelin_export::run and checks the result against
// decode_frames run on the same input. Three tests build their input with the fw writer in a
// scratch directory; the last takes it from the corpus manifests. In each, read_gif supplies the
// composed picture of a frame in `seen`, and compare_rgb returns an empty string when it matches
// the decoded one. The tests on built input also check how the frames are stored: delays and
// looping, or the crop and the colour tables.
struct gif_case {
    const char* what;
    fw::variant kind;
    std::uint16_t width, height;
    std::uint32_t speed;
    // An FLI speed counts ticks of 1/70 s, so 5 gives 71 ms and 7 gives 100 ms; an FLC speed is
    // already in milliseconds. The two cases outside GIF's range state the clamped delay instead:
    // 20 for 1 ms, 655350 for 700000 ms.
    double delay_ms;  // what the header's speed means
    // Also the expected looping: with a ring frame the GIF must carry the loop extension and
    // repeat forever, without one it must have neither.
    bool ring;
    int frames, step, palette_every;
    // Unset exports the animation once through. A larger count runs on through the loop only if
    // there is a ring frame: 13 asked of 5 frames gives 13, but 15 asked of 6 frames without a
    // ring gives 6.
    std::optional<std::uint64_t> export_frames;
    int want_frames;
};

fw::bytes build(const gif_case& c, const std::vector<fw::animation_frame>& frames) {
    fw::animation_options o;
    o.kind = c.kind;
    o.width = c.width;
    o.height = c.height;
    o.speed = c.speed;
    o.ring_frame = c.ring;
    return fw::write_animation(o, frames);
}

// The rectangle around the pixels of `after` whose index or colour differs from `before`.
struct box {
    int left = 0, top = 0, width = 0, height = 0;
};
// Both pictures must have the same size, since `before` is indexed with the width of `after`. A
// pixel counts as changed if its index differs, or if the index stayed and its palette entry
// changed. Returns nullopt when nothing differs.
std::optional<box> changes(const picture& before, const picture& after) {
    // The bounds start inside out, so the first differing pixel sets all four, and x1 still at -1
    // means there was none.
    int x0 = after.width, y0 = after.height, x1 = -1, y1 = -1;
    for (int y = 0; y < after.height; ++y)
        for (int x = 0; x < after.width; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * after.width + x;
            const std::size_t b = before.pixels[i], a = after.pixels[i];
            bool differs = a != b;
            for (int k = 0; k < 3; ++k)
                differs = differs || before.colors[3 * b + static_cast<std::size_t>(k)] !=
                                         after.colors[3 * a + static_cast<std::size_t>(k)];
            if (!differs) continue;
            x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
    if (x1 < 0) return std::nullopt;
    // The bounds are inclusive, hence the + 1: columns 10 to 104 make a width of 95.
    return box{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

TEST(GifExport, ReadsBackAsTheDecodersFrames) {
    const gif_case cases[] = {
        {"FLC 64x48, 40 ms", fw::variant::flc, 64, 48, 40, 40, true, 12, 5, 0, {}, 12},
        {"FLI 33x17, speed 5 = 71 ms, palette rotating every 3 frames",
         fw::variant::fli,
         33,
         17,
         5,
         71,
         true,
         20,
         3,
         3,
         {},
         20},
        {"FLC with a 1 ms delay: 2 cs at least", fw::variant::flc, 20, 10, 1, 20, true, 5, 2, 0, {}, 5},
        {"FLC with a delay over the GIF limit", fw::variant::flc, 8, 8, 700000, 655350, true, 3, 1, 0, {}, 3},
        {"no ring frame: plays once", fw::variant::flc, 30, 20, 50, 50, false, 6, 4, 2, 15, 6},
        {"--frames through the loop", fw::variant::fli, 30, 20, 7, 100, true, 5, 4, 2, 13, 13},
        {"still frames (step 0) keep their place and time", fw::variant::flc, 30, 20, 100, 100, true, 4, 0, 0, {}, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        const std::string input = dir / "anim.flc";
        write_file(input, build(c, moving_block(c.width, c.height, c.frames, c.step, c.palette_every)));
        korvelin_export::options opts;
        opts.input = input;
        opts.output = dir / "anim.gif";
        opts.frames = c.export_frames;
        ASSERT_NO_THROW(korvelin_export::run(opts));
        // The exact listing also shows that no temporary file stays behind next to the GIF.
        ASSERT_EQ(dir.names(), (std::vector<std::string>{"anim.flc", "anim.gif"}));

        const gif_file gif = read_gif(opts.output);
        // The decoder is asked for as many frames as the GIF should hold, so in the 13-frame case
        // it also has to run through the loop.
        const auto decoded = decode_frames(input, static_cast<std::size_t>(c.want_frames));
        ASSERT_EQ(gif.width, c.width);
        ASSERT_EQ(gif.height, c.height);
        ASSERT_EQ(gif.frames.size(), static_cast<std::size_t>(c.want_frames));
        EXPECT_EQ(gif.has_loop_extension, c.ring);
        EXPECT_EQ(gif.loops_forever, c.ring);

        // A GIF delay is a 16-bit count of centiseconds, and the exporter is expected to use at
        // least 2. 71 ms rounds to 7, and 655350 ms is exactly the upper bound.
        const double want_cs = std::clamp(std::round(c.delay_ms / 10), 2.0, 65535.0);
        double total_cs = 0;
        for (std::size_t k = 0; k < gif.frames.size(); ++k) {
            const gif_frame& f = gif.frames[k];
            const int n = static_cast<int>(k) + 1;
            EXPECT_EQ(compare_rgb(f.seen, rgb_of(decoded[k]), c.width), "") << "frame " << n << " as a viewer shows it";
            // A transparent pixel may only let an earlier frame show through, so the composed
            // picture must have no clear pixel left.
            EXPECT_EQ(std::count(f.opaque.begin(), f.opaque.end(), 0), 0) << "frame " << n << " leaves pixels clear";
            // Disposal must be unspecified or "leave in place": later frames store only what
            // changed and rely on the previous picture still being there.
            EXPECT_LE(f.disposal, DISPOSE_DO_NOT) << "frame " << n;
            // These palettes only move their colours about, so the global
            // table holds every one of them.
            EXPECT_FALSE(f.local_table) << "frame " << n;
            // Each delay is the stated one rounded either way, and the running
            // total stays within half a centisecond of the stated time.
            total_cs += f.delay_cs;
            // At 71 ms a frame lasts 7 or 8 cs. Always writing 7 would pass this check but reach
            // 140 cs after 20 frames where 142 are due, which the check on the running total
            // catches.
            EXPECT_LE(std::abs(f.delay_cs - c.delay_ms / 10), 1.0) << "frame " << n << " delay " << f.delay_cs;
            // At either bound the delay cannot vary to make up a rounding error, so there each
            // delay is compared exactly.
            if (want_cs > 2 && want_cs < 65535)
                EXPECT_LE(std::abs(total_cs - n * c.delay_ms / 10), 0.5) << "after frame " << n;
            else
                EXPECT_EQ(f.delay_cs, want_cs) << "frame " << n;
        }
    }
}

TEST(GifExport, LaterFramesAreTheRectangleOfChange) {
    // Two small blocks far apart: the rectangle around both is mostly
    // unchanged background, which a transparent index makes cheap.
    const int w = 120, h = 80, frames = 6;
    std::vector<fw::animation_frame> anim;
    for (int f = 0; f < frames; ++f) {
        fw::animation_frame frame;
        frame.image.resize(static_cast<std::size_t>(w) * h);
        // Background values stay within 0 to 96 and do not depend on f, so they never equal 250 or
        // 251 and only the two blocks change between frames.
        for (int i = 0; i < w * h; ++i)
            frame.image[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((i * 7 + i / w * 13) % 97);
        // Block 250 moves right from x 10 and block 251 moves left from x 100, one pixel a frame.
        // Between frames 1 and 2 the outermost changed columns are 10 and 104 and the rows run
        // from 10 to 64, so the stored rectangle should be 95x55 at (10, 10).
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 5; ++x) {
                frame.image[static_cast<std::size_t>(10 + y) * w + 10 + x + f] = 250;
                frame.image[static_cast<std::size_t>(60 + y) * w + 100 + x - f] = 251;
            }
        // Index j gets red 15 * j modulo 256, which differs for all 256 indices because 15 is odd.
        // A changed index is therefore also a visible change in this input.
        for (int i = 0; i < 768; ++i) frame.colors[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 5);
        anim.push_back(std::move(frame));
    }
    scratch_dir dir;
    const std::string input = dir / "two.flc";
    fw::animation_options o;
    o.width = w;
    o.height = h;
    o.speed = 50;
    write_file(input, fw::write_animation(o, anim));
    korvelin_export::options opts;
    opts.input = input;
    opts.output = dir / "two.gif";
    ASSERT_NO_THROW(korvelin_export::run(opts));

    const gif_file gif = read_gif(opts.output);
    const auto decoded = decode_frames(input, frames);
    ASSERT_EQ(gif.frames.size(), static_cast<std::size_t>(frames));
    const gif_frame& first = gif.frames[0];
    EXPECT_EQ(first.width * first.height, w * h) << "frame 1 is stored whole";
    // Nothing lies beneath frame 1, so it must draw each pixel and has no use for a transparent
    // index.
    EXPECT_EQ(first.transparent, NO_TRANSPARENT_COLOR) << "frame 1";
    for (std::size_t k = 1; k < gif.frames.size(); ++k) {
        const gif_frame& f = gif.frames[k];
        const int n = static_cast<int>(k) + 1;
        EXPECT_EQ(compare_rgb(f.seen, rgb_of(decoded[k]), w), "") << "frame " << n << " as a viewer shows it";
        // The expected rectangle comes from the decoded frames, not from the block positions
        // above, so moving the blocks needs no new numbers here.
        const auto want = changes(decoded[k - 1], decoded[k]);
        ASSERT_TRUE(want.has_value()) << "frame " << n;
        EXPECT_EQ(f.left, want->left) << "frame " << n;
        EXPECT_EQ(f.top, want->top) << "frame " << n;
        EXPECT_EQ(f.width, want->width) << "frame " << n;
        EXPECT_EQ(f.height, want->height) << "frame " << n;
        EXPECT_NE(f.transparent, NO_TRANSPARENT_COLOR) << "frame " << n << ": its unchanged background is stored";
    }
}

TEST(GifExport, PaletteChangeRedrawsPixelsWhoseColourChanged) {
    // Frame 2 keeps every index and changes only the colour of index 3,
    // which the left half uses; frame 3 goes back to the first palette.
    const int w = 16, h = 8;
    std::vector<fw::animation_frame> anim(3);
    for (auto& f : anim) {
        f.image.resize(static_cast<std::size_t>(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) f.image[static_cast<std::size_t>(y) * w + x] = x < w / 2 ? 3 : 4;
        // Bytes 9 to 11 are the colour of index 3, and byte 12 is the red of index 4.
        f.colors[9] = 10, f.colors[10] = 20, f.colors[11] = 30;
        f.colors[12] = 40;
    }
    // Only the green of index 3 changes, from 20 to 200. Index 4 keeps its colour, so the right
    // half must not be redrawn.
    anim[1].colors[10] = 200;
    scratch_dir dir;
    const std::string input = dir / "pal.flc";
    fw::animation_options o;
    o.width = w;
    o.height = h;
    o.speed = 100;
    write_file(input, fw::write_animation(o, anim));
    korvelin_export::options opts;
    opts.input = input;
    opts.output = dir / "pal.gif";
    ASSERT_NO_THROW(korvelin_export::run(opts));

    const gif_file gif = read_gif(opts.output);
    ASSERT_EQ(gif.frames.size(), 3u);
    const auto decoded = decode_frames(input, 3);
    ASSERT_EQ(decoded.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k)
        EXPECT_EQ(compare_rgb(gif.frames[k].seen, rgb_of(decoded[k]), w), "")
            << "frame " << k + 1 << " as a viewer shows it";
    // The new colour gets an entry of the global table of its own.
    const gif_frame& second = gif.frames[1];
    EXPECT_FALSE(second.local_table) << "frame 2";
    EXPECT_EQ(second.left, 0) << "frame 2";
    // A crop computed from indices alone would find nothing to redraw here; comparing colours
    // gives columns 0 to 7 over the full height.
    EXPECT_EQ(second.width, w / 2) << "frame 2 redraws the half whose colour changed";
    EXPECT_EQ(second.height, h) << "frame 2";
    const gif_frame& third = gif.frames[2];
    EXPECT_FALSE(third.local_table) << "frame 3";
    // Going back to the first palette is a change as well: the left half on screen still shows the
    // green of 200.
    EXPECT_EQ(third.width, w / 2) << "frame 3";
}

// Real files and the odd ones: every frame of the GIF, as a viewer composes
// it, shows the decoder's frame, whatever the crop, transparency and tables
// chosen to keep the file small.
TEST(GifExport, CorpusFramesShowTheDecodersFrames) {
    namespace fs = std::filesystem;
    const fs::path corpus = KORVELIN_CORPUS_DIR;
    if (!fs::exists(corpus / "refs")) KORVELIN_SKIP_WITHOUT_CORPUS("no corpus at " << corpus << "; nothing compared");
    const std::vector<fs::path> manifests = corpus_manifests(corpus);
    // A missing corpus skips the test, but one that is there without a manifest fails, so that an
    // empty comparison cannot pass.
    ASSERT_FALSE(manifests.empty()) << "corpus at " << corpus << " holds no manifest";
    for (const auto& m : manifests) {
        std::ifstream in(m);
        const auto manifest = nlohmann::json::parse(in);
        const std::string name = m.parent_path().filename().string();
        SCOPED_TRACE(name);
        // The manifest's count is the expected length of the GIF as well as the number of frames
        // decoded; at() throws if the key is missing.
        const auto frames = manifest.at("frames").get<std::size_t>();
        scratch_dir dir;
        korvelin_export::options opts;
        opts.input = (corpus / manifest.at("input").get<std::string>()).string();
        opts.output = dir / "anim.gif";
        ASSERT_NO_THROW(korvelin_export::run(opts));
        const gif_file gif = read_gif(opts.output);
        const auto decoded = decode_frames(opts.input, frames);
        ASSERT_EQ(gif.frames.size(), frames);
        for (std::size_t k = 0; k < frames; ++k) {
            const gif_frame& f = gif.frames[k];
            // ASSERT ends the whole test at the first wrong frame, so later manifests are not
            // tried after a failure.
            ASSERT_EQ(compare_rgb(f.seen, rgb_of(decoded[k]), gif.width), "") << "frame " << k + 1;
            ASSERT_EQ(std::count(f.opaque.begin(), f.opaque.end(), 0), 0)
                << "frame " << k + 1 << " leaves pixels clear";
        }
    }
}

}  // namespace
