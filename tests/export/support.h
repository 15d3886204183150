// Test support for the exporter: fixtures written with the FLIC writer into a
// scratch folder, the decoder's own frames for comparison, and readers that
// turn an exported PNG or GIF back into palette indices and palettes.
#pragma once

#include <sys/types.h>
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"
#include "tools/flicwriter/flic_writer.h"

namespace export_test {

namespace fs = std::filesystem;
namespace fw = flicwriter;

using palette = std::array<std::uint8_t, 768>;

// The shared test files, under the names this suite has always used.
using ::read_text;
using ::scratch_dir;
using ::write_file;

struct picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
    palette colors{};
};

// The decoder run straight over a file: up to `count` frames, stopping at
// the first record that cannot be read.
std::vector<picture> decode_frames(const std::string& path, std::size_t count);

// An 8-bit indexed PNG: its pixels and PLTE (zero-padded to 256 entries).
// Fails the test (and returns an empty picture) for anything else.
picture read_png(const std::string& path);

struct gif_frame {
    picture shown;                     // the screen after this frame, as indices, and the frame's colour table
    std::vector<std::uint8_t> seen;    // what a viewer shows after this frame: RGB, composed with each frame's
                                       // own colours and the disposal methods of the frames before
    std::vector<std::uint8_t> opaque;  // 1 where the viewer's screen shows a colour, 0 where it is still clear
    int left = 0, top = 0, width = 0, height = 0;
    int delay_cs = 0;
    int transparent = -1;
    int disposal = 0;
    bool local_table = false;
};

struct gif_file {
    int width = 0, height = 0;
    bool loops_forever = false;
    bool has_loop_extension = false;
    std::vector<gif_frame> frames;
};

// Read with giflib's reader; each frame composed over the one before (frames
// here never ask for anything but "do not dispose").
gif_file read_gif(const std::string& path);

// A picture's colours, RGB per pixel.
std::vector<std::uint8_t> rgb_of(const picture& pic);
// "pixel (5, 7) shows 1, 2, 3, want 4, 5, 6", or "" when equal.
std::string compare_rgb(const std::vector<std::uint8_t>& got, const std::vector<std::uint8_t>& want, int width);

// "frame 3: pixel (5, 7) is 12, want 9", or "" when equal.
std::string compare_pictures(const picture& got, const picture& want, int low_bits_ignored = 0);

// A picture in colours with alpha, 4 bytes a pixel.
struct rgba_picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
};

// The decoder's picture as an export shows it: enlarged by nearest neighbour
// to out_width x out_height (output pixel (x, y) is source pixel
// (x * width / out_width, y * height / out_height)), in its colours, with
// alpha 0 where the index is `transparent`.
picture enlarged(const picture& pic, int out_width, int out_height);
rgba_picture as_shown(const picture& pic, int transparent = -1);

// "pixel (5, 7) shows 1, 2, 3, 255, want ...", or "" when equal; colours are
// compared only where both show something.
std::string compare_rgba(const rgba_picture& got, const rgba_picture& want);

// Any PNG, through libpng's reader, as RGBA; `indexed` says whether it is
// stored with a palette.
rgba_picture read_png_rgba(const std::string& path, bool* indexed = nullptr);

// An animated (or still) WebP, through libwebp's demuxer and animation
// decoder: every frame composed as a viewer shows it, and its duration.
struct webp_file {
    int width = 0, height = 0;
    int loop_count = -1;  // 0: for ever
    std::vector<rgba_picture> frames;
    std::vector<int> durations_ms;
};
webp_file read_webp(const std::string& path);

// A GIF frame as a viewer shows it, with alpha.
rgba_picture gif_shown(const gif_file& gif, std::size_t frame);

// The korvelin-export program run as users run it: standard input empty,
// both outputs to files, so neither is a terminal.
struct program_result {
    int status = -1;  // exit status, or 128 + signal
    std::string out, err;
};
// korvelin-export ARGS... started so; wait for it with wait_program.
pid_t start_export(const std::vector<std::string>& args, const std::string& out, const std::string& err);
program_result run_program(const std::vector<std::string>& args);
// korvelin-export ARGS... with a pseudo-terminal for its input and both
// outputs: `out` is all the terminal showed. Status -1: no pseudo-terminal.
program_result run_on_terminal(const std::vector<std::string>& args);

// Test animations: a background of stripes with a block that moves by
// `step` pixels a frame; every `palette_every` frames (0: never) the palette
// rotates, so the pixels whose index stayed change colour.
std::vector<fw::animation_frame> moving_block(int width, int height, int frames, int step, int palette_every);

}  // namespace export_test
