// The GIF sink fed directly, for what the command line cannot make yet: a
// transparent palette index, and more colours than one table holds. Each
// frame is composed as a viewer composes it and compared with what was fed.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>

#include "tests/export/support.h"
#include "tools/export/frame_sink.h"

namespace {

using namespace export_test;

struct fed_frame {
    std::vector<std::uint8_t> pixels;
    palette colors{};
};

// Writes `frames` through the sink and checks every frame as a viewer shows
// it: clear where the pixel has the transparent index, its colour elsewhere.
void check_round_trip(const std::vector<fed_frame>& frames, int width, int height,
                      const korvelin_export::sink_options& options, bool expect_local_tables) {
    scratch_dir dir;
    const std::string path = dir / "out.gif";
    {
        auto sink = korvelin_export::make_gif_sink(path, width, height, true, options, {});
        for (const auto& f : frames) sink->add(f.pixels.data(), f.colors.data(), 40'000'000);
        sink->finish();
    }
    const gif_file gif = read_gif(path);
    ASSERT_EQ(gif.frames.size(), frames.size());
    bool any_local = false;
    for (std::size_t k = 0; k < frames.size(); ++k) {
        const gif_frame& g = gif.frames[k];
        any_local = any_local || g.local_table;
        for (std::size_t i = 0; i < frames[k].pixels.size(); ++i) {
            const int index = frames[k].pixels[i];
            const bool clear = index == options.transparent;
            ASSERT_EQ(g.opaque[i] == 0, clear) << "frame " << k + 1 << " pixel " << i << " (index " << index << ")";
            if (clear) continue;
            for (std::size_t c = 0; c < 3; ++c)
                ASSERT_EQ(g.seen[3 * i + c], frames[k].colors[3 * static_cast<std::size_t>(index) + c])
                    << "frame " << k + 1 << " pixel " << i << " component " << c;
        }
    }
    EXPECT_EQ(any_local, expect_local_tables);
}

std::size_t at(int x, int y, int w) {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x);
}

// A background of `ground` with stripes, a block of index 1 moving right and
// a block of index 2 moving left; the palette's entry 3 changes on frame 3.
std::vector<fed_frame> sprites(int w, int h, int frames, int ground) {
    std::vector<fed_frame> out;
    for (int f = 0; f < frames; ++f) {
        fed_frame frame;
        frame.pixels.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h),
                            static_cast<std::uint8_t>(ground));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if ((x + y) % 7 == 0) frame.pixels[at(x, y, w)] = 3;
        for (int y = 2; y < 6; ++y)
            for (int x = 0; x < 4; ++x) {
                frame.pixels[at((x + 3 * f) % w, y, w)] = 1;
                frame.pixels[at((w - 1 - x - 2 * f + 2 * w) % w, y + 5, w)] = 2;
            }
        for (std::size_t i = 0; i < 768; ++i) frame.colors[i] = static_cast<std::uint8_t>(i * 7 + 1);
        if (f == 2) frame.colors[9] = 0, frame.colors[10] = 0, frame.colors[11] = 0;
        // The transparent entry's colour changing must not draw anything.
        if (f % 2 == 1) frame.colors[3 * static_cast<std::size_t>(ground)] ^= 0x55;
        out.push_back(std::move(frame));
    }
    return out;
}

struct transparency_case {
    const char* what;
    int ground;       // the background index
    int transparent;  // the index that shows nothing
    unsigned threads;
};

TEST(GifSink, TransparentIndexShowsNothingInEveryFrame) {
    const transparency_case cases[] = {
        {"background transparent: sprites leave clear pixels behind", 0, 0, 1},
        {"index 255 transparent, on four threads", 255, 255, 4},
        {"the moving block's index transparent: holes move over an opaque ground", 9, 1, 1},
        {"stripes transparent", 40, 3, 2},
        {"an index no pixel has", 5, 200, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        korvelin_export::sink_options options;
        options.transparent = c.transparent;
        options.threads = c.threads;
        check_round_trip(sprites(40, 20, 9, c.ground), 40, 20, options, false);
    }
}

TEST(GifSink, NoTransparentIndexFillsEveryPixel) {
    korvelin_export::sink_options options;
    check_round_trip(sprites(40, 20, 9, 0), 40, 20, options, false);
}

TEST(GifSink, ColoursBeyondOneTableGoToLocalTables) {
    // Every frame a palette of new colours: after the first the global table
    // is full, and each frame carries its own.
    const int w = 32, h = 24;
    std::mt19937 random(5);
    std::vector<fed_frame> frames;
    for (int f = 0; f < 6; ++f) {
        fed_frame frame;
        frame.pixels.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
        for (auto& p : frame.pixels) p = static_cast<std::uint8_t>(random() % 256);
        if (f > 2)  // part of the picture stays, part changes
            for (std::size_t i = 0; i < frame.pixels.size() / 2; ++i) frame.pixels[i] = frames.back().pixels[i];
        for (auto& c : frame.colors) c = static_cast<std::uint8_t>(random());
        if (f > 2) frame.colors = frames.back().colors;
        frames.push_back(std::move(frame));
    }
    for (const int transparent : {-1, 7}) {
        SCOPED_TRACE(transparent);
        korvelin_export::sink_options options;
        options.transparent = transparent;
        check_round_trip(frames, w, h, options, true);
    }
}

// The LZW minimum code size of each image of a GIF, read from its bytes.
std::vector<int> code_sizes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int> out;
    std::size_t at = 13;
    if (d.size() < at) return out;
    if (d[10] & 0x80) at += 3 * (std::size_t{2} << (d[10] & 7));
    auto skip_blocks = [&] {
        while (at < d.size() && d[at] != 0) at += d[at] + 1u;
        ++at;
    };
    while (at < d.size() && d[at] != 0x3B) {
        if (d[at] == 0x21) {
            at += 2;
            skip_blocks();
        } else if (d[at] == 0x2C && at + 10 < d.size()) {
            const std::uint8_t flags = d[at + 9];
            at += 10;
            if (flags & 0x80) at += 3 * (std::size_t{2} << (flags & 7));
            if (at >= d.size()) break;
            out.push_back(d[at++]);
            skip_blocks();
        } else {
            break;
        }
    }
    return out;
}

TEST(GifSink, FramesOfFewColoursGetSmallCodes) {
    // Frame 1 shows 200 colours, three of them (a caption's) last and in
    // one pixel each; then only the caption changes, in those three
    // colours. Wherever they first appear, those frames need no more than
    // 3-bit indices (the three and a transparent one).
    const int w = 40, h = 30;
    std::vector<fed_frame> frames;
    fed_frame first;
    first.pixels.resize(static_cast<std::size_t>(w) * h);
    for (std::size_t i = 0; i < first.pixels.size(); ++i) first.pixels[i] = static_cast<std::uint8_t>(i * 7 % 197);
    first.pixels[at(w - 3, h - 1, w)] = 197;
    first.pixels[at(w - 2, h - 1, w)] = 198;
    first.pixels[at(w - 1, h - 1, w)] = 199;
    for (std::size_t i = 0; i < 256; ++i) {
        first.colors[3 * i] = static_cast<std::uint8_t>(i);
        first.colors[3 * i + 1] = static_cast<std::uint8_t>(255 - i);
        first.colors[3 * i + 2] = static_cast<std::uint8_t>(i * 5);
    }
    frames.push_back(first);
    for (int f = 1; f < 6; ++f) {
        fed_frame next = frames.back();
        for (int x = 5; x < 25; ++x)
            for (int y = 10; y < 14; ++y) next.pixels[at(x, y, w)] = static_cast<std::uint8_t>(197 + (x + y + f) % 3);
        frames.push_back(std::move(next));
    }
    korvelin_export::sink_options options;
    check_round_trip(frames, w, h, options, false);

    scratch_dir dir;
    const std::string path = dir / "out.gif";
    {
        auto sink = korvelin_export::make_gif_sink(path, w, h, true, options, {});
        for (const auto& f : frames) sink->add(f.pixels.data(), f.colors.data(), 40'000'000);
        sink->finish();
    }
    const std::vector<int> sizes = code_sizes(path);
    ASSERT_EQ(sizes.size(), frames.size());
    for (std::size_t k = 1; k < sizes.size(); ++k) EXPECT_LE(sizes[k], 3) << "frame " << k + 1;
    EXPECT_EQ(sizes[0], 8) << "frame 1 has 200 colours";
}

TEST(GifSink, FramesBeyondTheFirstMillionsOfPixelsKeepTheirColours) {
    // Pictures of 2 Mi pixels: the first frames wait while the global table
    // is put in order (4 Mi pixels of them), and the frames after them must
    // be coded with the table as it then is. Frame 1 has 200 colours, three
    // of them in one pixel each; the frames after it draw everything in
    // those three.
    const int w = 2048, h = 1024;
    std::vector<fed_frame> frames;
    fed_frame first;
    first.pixels.resize(static_cast<std::size_t>(w) * h);
    for (std::size_t i = 0; i < first.pixels.size(); ++i) first.pixels[i] = static_cast<std::uint8_t>(i * 7 % 197);
    first.pixels[0] = 197, first.pixels[1] = 198, first.pixels[2] = 199;
    for (std::size_t i = 0; i < 256; ++i) {
        first.colors[3 * i] = static_cast<std::uint8_t>(i);
        first.colors[3 * i + 1] = static_cast<std::uint8_t>(255 - i);
        first.colors[3 * i + 2] = static_cast<std::uint8_t>(i * 5);
    }
    frames.push_back(first);
    for (int f = 1; f < 4; ++f) {
        fed_frame next = frames.back();
        for (std::size_t i = 0; i < next.pixels.size(); ++i)
            next.pixels[i] = static_cast<std::uint8_t>(197 + (i / 64 + static_cast<std::size_t>(f)) % 3);
        frames.push_back(std::move(next));
    }
    scratch_dir dir;
    const std::string path = dir / "out.gif";
    {
        auto sink = korvelin_export::make_gif_sink(path, w, h, true, {}, {});
        for (const auto& f : frames) sink->add(f.pixels.data(), f.colors.data(), 40'000'000);
        sink->finish();
    }
    const gif_file gif = read_gif(path);
    ASSERT_EQ(gif.frames.size(), frames.size());
    for (std::size_t k = 0; k < frames.size(); ++k) {
        picture want;
        want.width = w;
        want.height = h;
        want.pixels = frames[k].pixels;
        want.colors = frames[k].colors;
        EXPECT_EQ(compare_rgb(gif.frames[k].seen, rgb_of(want), w), "") << "frame " << k + 1;
    }
    EXPECT_LE(code_sizes(path).back(), 2) << "the last frame draws three colours";
}

}  // namespace
