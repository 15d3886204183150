// The export options read back through each format's own reader: giflib for
// GIF, libpng for PNG, libwebp's demuxer and animation decoder for WebP. Every
// frame a viewer composes must be the decoder's frame, enlarged as asked,
// with the transparent index showing nothing.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "tests/export/support.h"
#include "tools/export/export.h"

namespace {

using namespace export_test;

// Exports small generated animations and compares what a viewer would show with the decoder's own
// frames. For each row make_input writes the animation, run exports it, and read_back turns the
// output into a list of RGBA pictures whatever the format, so one loop can compare them all. Facts
// that belong to one format, such as loop count, delays or the sheet's JSON, are checked after the
// pictures. The screen test has no decoder reference: it exports the same flips three times and
// holds the outputs against each other.
enum class kind { gif, webp, png, sheet };

// The defaults describe a plain export, so a row names just what it changes. The wanted size is
// that of one frame, which for a sheet means one cell and not the whole picture.
struct option_case {
    const char* what;
    kind output;
    std::uint16_t width = 40, height = 25;
    int scale = 1;
    bool aspect = false;
    int transparent = -1;
    std::uint64_t from = 1;
    std::optional<std::uint64_t> frames = std::nullopt;
    int palette_every = 0;
    bool ring = true;
    int sheet_columns = 0;
    int want_width = 0, want_height = 0;
    std::size_t want_frames = 0;
};

std::string make_input(const scratch_dir& dir, const option_case& c, int frames) {
    fw::animation_options o;
    o.width = c.width;
    o.height = c.height;
    // The WebP durations and the sheet's JSON are later expected to repeat this 20 as
    // milliseconds.
    o.speed = 20;
    o.ring_frame = c.ring;
    std::string path = dir / "anim.flc";
    write_file(path, fw::write_animation(o, moving_block(c.width, c.height, frames, 3, c.palette_every)));
    return path;
}

// What the export wrote, frame by frame, as a viewer shows it.
std::vector<rgba_picture> read_back(const option_case& c, const scratch_dir& dir, const std::string& output,
                                    std::size_t expected) {
    std::vector<rgba_picture> out;
    switch (c.output) {
        case kind::gif: {
            const gif_file gif = read_gif(output);
            for (std::size_t k = 0; k < gif.frames.size(); ++k) out.push_back(gif_shown(gif, k));
            break;
        }
        case kind::webp: out = read_webp(output).frames; break;
        case kind::png:
            // A missing file is skipped, not read, so it shows up as a short list in the caller's
            // size check. The names match the f%d.png pattern of output_name.
            for (std::size_t k = 1; k <= expected; ++k) {
                const std::string name = dir / ("f" + std::to_string(k) + ".png");
                if (fs::exists(name)) out.push_back(read_png_rgba(name));
            }
            break;
        case kind::sheet: {
            const rgba_picture sheet = read_png_rgba(output);
            const int cell_w = c.want_width, cell_h = c.want_height;
            for (std::size_t k = 0; k < expected; ++k) {
                rgba_picture cell{cell_w, cell_h, {}};
                // Cells fill row by row: with 3 columns of 40x25, the fifth frame (k = 4) is in
                // column 1 of row 1, at x 40 and y 25.
                const int x0 = static_cast<int>(k % static_cast<std::size_t>(c.sheet_columns)) * cell_w;
                const int y0 = static_cast<int>(k / static_cast<std::size_t>(c.sheet_columns)) * cell_h;
                // A cell that would reach outside the sheet ends the reading before any pixel is
                // touched, and the caller then sees too few frames.
                if (x0 + cell_w > sheet.width || y0 + cell_h > sheet.height) break;
                for (int y = 0; y < cell_h; ++y) {
                    const auto* row =
                        &sheet.rgba[4 * (static_cast<std::size_t>(y0 + y) * static_cast<std::size_t>(sheet.width) +
                                         static_cast<std::size_t>(x0))];
                    // Rows of a cell are not adjacent in the sheet, so each is copied separately,
                    // four bytes to a pixel.
                    cell.rgba.insert(cell.rgba.end(), row, row + std::ptrdiff_t{4} * cell_w);
                }
                out.push_back(std::move(cell));
            }
            break;
        }
    }
    return out;
}

// The sheet has to be called sheet.png, because the test looks for its description in sheet.json.
const char* output_name(kind k) {
    switch (k) {
        case kind::gif: return "out.gif";
        case kind::webp: return "out.webp";
        case kind::png: return "f%d.png";
        default: return "sheet.png";
    }
}

TEST(ExportOptions, ComposedFramesAreTheDecodersScaledAsAsked) {
    // The wanted counts follow from a loop of 6 frames. Starting at 8 is the second frame of the
    // second pass, so frames 8 to 12 remain, 5 in all; an explicit count of 8 from frame 3 runs on
    // to frame 10. With 4:3 the height grows by a further 1.2: 25 rows at scale 2 are 50, then 60.
    const option_case cases[] = {
        {.what = "WebP, every frame, looping",
         .output = kind::webp,
         .palette_every = 2,
         .want_width = 40,
         .want_height = 25,
         .want_frames = 6},
        {.what = "WebP without ring frame plays once",
         .output = kind::webp,
         .ring = false,
         .want_width = 40,
         .want_height = 25,
         .want_frames = 6},
        {.what = "WebP enlarged 3 times, transparent background stripe",
         .output = kind::webp,
         .scale = 3,
         .transparent = 1,
         .want_width = 120,
         .want_height = 75,
         .want_frames = 6},
        {.what = "GIF enlarged twice",
         .output = kind::gif,
         .scale = 2,
         .palette_every = 3,
         .want_width = 80,
         .want_height = 50,
         .want_frames = 6},
        {.what = "GIF, a stripe transparent where the block leaves it",
         .output = kind::gif,
         .transparent = 1,
         .palette_every = 2,
         .want_width = 40,
         .want_height = 25,
         .want_frames = 6},
        {.what = "GIF 4:3: 40 wide at scale 2 is 60 high",
         .output = kind::gif,
         .scale = 2,
         .aspect = true,
         .want_width = 80,
         .want_height = 60,
         .want_frames = 6},
        {.what = "PNG with tRNS, from frame 3 through the loop",
         .output = kind::png,
         .transparent = 4,
         .from = 3,
         .frames = 8,
         .want_width = 40,
         .want_height = 25,
         .want_frames = 8},
        {.what = "PNG 320x200 at scale 5 and 4:3 is 1600x1200",
         .output = kind::png,
         .width = 320,
         .height = 200,
         .scale = 5,
         .aspect = true,
         .frames = 2,
         .want_width = 1600,
         .want_height = 1200,
         .want_frames = 2},
        {.what = "WebP from frame 4 to the end of the loop",
         .output = kind::webp,
         .from = 4,
         .want_width = 40,
         .want_height = 25,
         .want_frames = 3},
        {.what = "WebP from frame 8: the second pass, to its end",
         .output = kind::webp,
         .from = 8,
         .want_width = 40,
         .want_height = 25,
         .want_frames = 5},
        {.what = "sheet, one palette: indexed",
         .output = kind::sheet,
         .scale = 2,
         .sheet_columns = 4,
         .want_width = 80,
         .want_height = 50,
         .want_frames = 6},
        {.what = "sheet, palettes change: RGBA, transparent",
         .output = kind::sheet,
         .transparent = 2,
         .from = 2,
         .palette_every = 2,
         .sheet_columns = 3,
         .want_width = 40,
         .want_height = 25,
         .want_frames = 5},
        {.what = "sheet 4:3, one column",
         .output = kind::sheet,
         .aspect = true,
         .frames = 3,
         .sheet_columns = 1,
         .want_width = 40,
         .want_height = 30,
         .want_frames = 3},
    };
    constexpr int frames_in_file = 6;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row gets its own directory, so no row can read a file left by the one before.
        scratch_dir dir;
        korvelin_export::options opts;
        opts.input = make_input(dir, c, frames_in_file);
        // No option set here states the format: it follows from this name, and a sheet differs
        // from a PNG sequence by its column count.
        opts.output = dir / output_name(c.output);
        opts.scale = c.scale;
        opts.aspect_4_3 = c.aspect;
        opts.transparent = c.transparent;
        opts.from = c.from;
        opts.frames = c.frames;
        opts.sheet_columns = c.sheet_columns;
        opts.threads = 2;
        try {
            korvelin_export::run(opts);
        } catch (const korvelin_export::failure& f) {
            ADD_FAILURE() << f.what();
            // Without an export there is nothing to read back, so the row ends here and the next
            // still runs.
            continue;
        }
        // Frames build on the ones before them, so decoding begins at frame 1 even when the export
        // does not. For a start at 8 with 5 frames wanted, 12 are decoded and the last 5 compared.
        const auto decoded = decode_frames(opts.input, c.from - 1 + c.want_frames);
        ASSERT_EQ(decoded.size(), c.from - 1 + c.want_frames);
        const auto got = read_back(c, dir, opts.output, c.want_frames);
        ASSERT_EQ(got.size(), c.want_frames);
        for (std::size_t k = 0; k < c.want_frames; ++k) {
            const picture& source = decoded[c.from - 1 + k];
            // The picture is enlarged while its pixels are still palette indices, and only then
            // turned into RGBA, since the transparent entry is recognised by its index and not by
            // its colour.
            const rgba_picture want = as_shown(enlarged(source, c.want_width, c.want_height), c.transparent);
            // The message gives both numbers, as the first exported frame may be a later one in
            // the file.
            EXPECT_EQ(compare_rgba(got[k], want), "") << "frame " << k + 1 << " (file frame " << c.from + k << ")";
        }

        // The file is read a second time because read_back keeps just the pictures. A loop count
        // of 0 means endless in WebP, which is what a ring frame asks for.
        if (c.output == kind::webp) {
            const webp_file webp = read_webp(opts.output);
            EXPECT_EQ(webp.loop_count, c.ring ? 0 : 1) << "loops as the GIF would";
            for (std::size_t k = 0; k < webp.durations_ms.size(); ++k)
                EXPECT_EQ(webp.durations_ms[k], 20) << "frame " << k + 1 << ": the file's delay";
        }
        if (c.output == kind::sheet) {
            bool indexed = false;
            const rgba_picture sheet = read_png_rgba(opts.output, &indexed);
            // An indexed PNG has a single palette, so a sheet whose frames change theirs has to be
            // RGBA.
            EXPECT_EQ(indexed, c.palette_every == 0) << "indexed exactly when every frame has one palette";
            // Rounds up to whole rows: 5 frames in 3 columns give (5 + 2) / 3 = 2.
            const std::size_t rows = (c.want_frames + static_cast<std::size_t>(c.sheet_columns) - 1) /
                                     static_cast<std::size_t>(c.sheet_columns);
            EXPECT_EQ(sheet.width, c.sheet_columns * c.want_width);
            EXPECT_EQ(sheet.height, static_cast<int>(rows) * c.want_height);
            std::ifstream in(dir / "sheet.json");
            // With exceptions turned off, bad or absent JSON gives a discarded value, which the
            // next check reports as a normal failure.
            const nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
            ASSERT_FALSE(doc.is_discarded()) << "sheet.json is JSON";
            EXPECT_EQ(doc["meta"]["size"]["w"], sheet.width);
            EXPECT_EQ(doc["meta"]["size"]["h"], sheet.height);
            // This has to stop the test on a mismatch, because the loop below indexes the array up
            // to the wanted count.
            ASSERT_EQ(doc["frames"].size(), c.want_frames);
            for (std::size_t k = 0; k < c.want_frames; ++k) {
                const auto& f = doc["frames"][k];
                // Frames are named after their number in the file, not their place in the sheet:
                // an export from frame 2 begins with anim.flc 2.
                EXPECT_EQ(f["filename"], "anim.flc " + std::to_string(c.from + k));
                EXPECT_EQ(f["frame"]["x"],
                          static_cast<int>(k % static_cast<std::size_t>(c.sheet_columns)) * c.want_width);
                EXPECT_EQ(f["frame"]["y"],
                          static_cast<int>(k / static_cast<std::size_t>(c.sheet_columns)) * c.want_height);
                EXPECT_EQ(f["frame"]["w"], c.want_width);
                EXPECT_EQ(f["frame"]["h"], c.want_height);
                EXPECT_EQ(f["duration"], 20);
            }
            // Cells past the last frame show nothing.
            if (!indexed && c.want_frames % static_cast<std::size_t>(c.sheet_columns) != 0) {
                // The last byte is the alpha of the bottom right pixel, which lies in an empty
                // cell whenever the last row is not full, as with 5 frames in 3 columns.
                EXPECT_EQ(sheet.rgba.back(), 0) << "an empty cell is transparent";
            }
        }
    }
}

// --screen enlarged: each flip of the monitor, read back from a WebP, is the
// unscaled screen export of the same flip, enlarged; frames last the
// emulated times in whole milliseconds, the rounding carried.
TEST(ExportOptions, ScreenIsEnlargedAndTimedInMilliseconds) {
    scratch_dir dir;
    fw::animation_options o;
    o.width = 64;
    o.height = 48;
    o.speed = 100;
    write_file(dir / "anim.flc", fw::write_animation(o, moving_block(64, 48, 5, 3, 2)));
    korvelin_export::options opts;
    opts.input = dir / "anim.flc";
    opts.screen = true;
    // The export starts at flip 2, so s1.png holds flip 2 and s4.png holds flip 5. That is why the
    // messages below add 2 to k.
    opts.from = 2;
    opts.frames = 4;
    opts.output = dir / "s%d.png";
    ASSERT_NO_THROW(korvelin_export::run(opts));
    opts.output = dir / "big.webp";
    opts.scale = 2;
    ASSERT_NO_THROW(korvelin_export::run(opts));
    opts.output = dir / "screen.gif";
    // The options object is reused for all three exports, so the scale has to go back to 1 before
    // the GIF.
    opts.scale = 1;
    ASSERT_NO_THROW(korvelin_export::run(opts));

    // By now the output names screen.gif, whose 10 characters are cut off to get back to the
    // directory.
    const webp_file webp = read_webp(opts.output.substr(0, opts.output.size() - 10) + "big.webp");
    ASSERT_EQ(webp.frames.size(), 4u);
    // The animation is just 64x48; the exported picture is the whole emulated screen at scale 2.
    EXPECT_EQ(webp.width, 640);
    EXPECT_EQ(webp.height, 480);
    const gif_file gif = read_gif(opts.output);
    ASSERT_EQ(gif.frames.size(), 4u);
    // Single frames may round differently in the two units, so only the sums are compared. Each
    // sum is at most half a unit off, 0.5 ms and 5 ms, which the tolerance of 10 ms covers.
    int total_ms = 0, total_cs = 0;
    for (std::size_t k = 0; k < 4; ++k) {
        const picture flip = read_png(dir / ("s" + std::to_string(k + 1) + ".png"));
        EXPECT_EQ(compare_rgba(webp.frames[k], as_shown(enlarged(flip, 640, 480))), "") << "flip " << k + 2;
        // The file asks for 100 ms, which is the floor; the upper bound leaves room for a flip
        // that comes later than asked.
        EXPECT_GE(webp.durations_ms[k], 100) << "flip " << k + 2;
        EXPECT_LE(webp.durations_ms[k], 140) << "flip " << k + 2;
        total_ms += webp.durations_ms[k];
        total_cs += gif.frames[k].delay_cs;
    }
    // Both carry their rounding, so both add up to the emulated time.
    EXPECT_NEAR(total_ms, total_cs * 10, 10);
}

}  // namespace
