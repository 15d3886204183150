// What the monitor shows after drawing through the module: pictures for
// several modes, scrolled and panned, flips, a wide logical screen and the
// split screen, each predicted from the VGA's rules (rows 2 x Offset bytes
// apart from the Start Address, panning, Line Compare) and our own record of
// where the test put its images.
#include "tests/modex/support.h"
#include "tests/support/case_name.h"

namespace modex_test {
namespace {

using Scanout = Machine;

// Copies a width x height pattern into `page` through the module and notes
// it in the model, rows logical_width / 4 bytes apart.
void draw_pattern(vram_model& model, int width, int height, std::uint16_t page, int logical_width, int seed) {
    std::vector<std::uint8_t> image = pattern(width, height, seed);
    use_frame(image, width, height);
    copy_buffer_to_page(image.data(), page);
    model.place(image, width, height, page, logical_width / 4);
}

struct picture_case {
    const char* name;
    std::int16_t mode;
    int logical_width;  // a multiple of 8: Offset = logical_width / 8
    int screen_width, screen_height;
    std::int16_t x, y;  // scroll
};

void PrintTo(const picture_case& c, std::ostream* os) { *os << c.name; }

class Picture : public Machine, public testing::WithParamInterface<picture_case> {};

TEST_P(Picture, ShowsTheScrolledLogicalScreen) {
    const picture_case& c = GetParam();
    modex_set_mode(c.mode, static_cast<std::int16_t>(c.logical_width));
    vram_model model;
    const int rows = 65535 / (c.logical_width / 4);
    draw_pattern(model, c.logical_width, rows, 0, c.logical_width, c.mode);
    modex_set_start_address(c.x, c.y);

    const int row_bytes = 2 * (c.logical_width / 8);
    const auto start = static_cast<std::uint16_t>(c.y * row_bytes + c.x / 4);
    EXPECT_EQ(picture_difference(vga_scanout(), c.screen_width, c.screen_height,
                                 expected_picture(model, c.screen_width, c.screen_height, start, row_bytes, c.x % 4)),
              "");
}

INSTANTIATE_TEST_SUITE_P(Modes, Picture,
                         testing::Values(
                             //           name          mode  lw  screen     x    y
                             picture_case{"mode_0_is_320x200", 0, 320, 320, 200, 0, 0},
                             picture_case{"mode_1_is_320x240", 1, 320, 320, 240, 0, 0},
                             picture_case{"mode_3_is_360x240", 3, 360, 360, 240, 0, 0},
                             picture_case{"mode_4_is_376x282", 4, 376, 376, 282, 0, 0},
                             picture_case{"mode_5_is_320x400", 5, 320, 320, 400, 0, 0},
                             picture_case{"mode_9_is_360x360", 9, 360, 360, 360, 0, 0},
                             picture_case{"mode_11_is_376x564", 11, 376, 376, 564, 0, 0},
                             picture_case{"mode_12_is_256x200", 12, 256, 256, 200, 0, 0},
                             picture_case{"mode_13_is_256x240", 13, 256, 256, 240, 0, 0},
                             // Panning by one to three pixels, with whole byte columns and rows.
                             picture_case{"pan_1", 1, 320, 320, 240, 1, 0},
                             picture_case{"pan_2", 1, 320, 320, 240, 6, 3},
                             picture_case{"pan_3", 1, 320, 320, 240, 11, 100},
                             picture_case{"pan_3_mode_12", 12, 256, 256, 200, 3, 1},
                             // Wide logical screens scrolled to the middle and to their far corner.
                             picture_case{"wide_640", 1, 640, 320, 240, 123, 37},
                             picture_case{"wide_640_far_corner", 1, 640, 320, 240, 320, 169},
                             picture_case{"wide_720_mode_3", 3, 720, 360, 240, 5, 2},
                             picture_case{"wide_752_mode_4", 4, 752, 376, 282, 375, 11},
                             picture_case{"wide_1024_mode_5", 5, 1024, 320, 400, 702, 9}),
                         test_support::case_name());

TEST_F(Scanout, FlipsShowThePageJustDrawn) {
    modex_set_mode(1, 320);
    modex_set_double_buffer(240);
    vram_model model;
    const struct {
        std::int16_t x, y;
        bool flip;  // else drawn without a flip: still the old picture
        std::uint16_t shown;
    } steps[] = {{0, 0, true, 19200}, {0, 0, true, 0}, {2, 0, true, 19200}, {0, 0, false, 19200}, {1, 1, true, 0}};
    int pan = 0, row = 0;
    std::uint16_t shown = 0;
    for (int i = 0; i < 5; ++i) {
        draw_pattern(model, 320, 240, modex_state.hidden_page, 320, i);
        if (steps[i].flip) {
            modex_page_flip(steps[i].x, steps[i].y);
            pan = steps[i].x % 4;
            row = steps[i].y;
            shown = steps[i].shown;
        }
        const auto start = static_cast<std::uint16_t>(shown + row * 80 + steps[i].x / 4);
        EXPECT_EQ(picture_difference(vga_scanout(), 320, 240, expected_picture(model, 320, 240, start, 80, pan)), "")
            << "after step " << i + 1;
    }
}

// Frames reach a host as their display begins: the first one after a flip
// returns shows the new page, with the panning written for it.
TEST_F(Scanout, TheFrameAfterAFlipShowsTheNewPage) {
    struct recorder : vga_frame_sink {
        std::vector<vga_frame> frames;
        std::vector<vga_frame_info> infos;
        void vga_present(const vga_frame& frame, const vga_frame_info& info) override {
            frames.push_back(frame);
            infos.push_back(info);
        }
    } sink;
    modex_set_mode(1, 320);
    modex_set_double_buffer(240);
    vram_model model;
    draw_pattern(model, 320, 240, 19200, 320, 1);
    draw_pattern(model, 320, 240, 0, 320, 2);
    vga_set_frame_sink(&sink);
    modex_page_flip(3, 0);  // shows 19200 panned by 3
    sink.frames.clear();
    sink.infos.clear();
    vga_sleep_ns(40'000'000);
    vga_set_frame_sink(nullptr);
    ASSERT_FALSE(sink.frames.empty());
    EXPECT_EQ(sink.infos.front().start_address, 19200);
    EXPECT_EQ(picture_difference(sink.frames.front(), 320, 240, expected_picture(model, 320, 240, 19200, 80, 3)), "");
}

TEST_F(Scanout, PictureColoursComeThroughTheDac) {
    modex_set_mode(1, 320);
    std::vector<std::uint8_t> palette(768);
    for (int i = 0; i < 768; ++i) {
        palette[i] = static_cast<std::uint8_t>(255 - i);
    }
    set_palette(palette.data());
    std::vector<std::uint8_t> image(std::size_t{320} * 240);
    for (std::size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<std::uint8_t>(i % 251);
    }
    use_frame(image, 320, 240);
    copy_buffer_to_page(image.data(), 0);
    const vga_frame frame = vga_scanout();
    ASSERT_EQ(frame.rgb.size(), image.size() * 3);
    for (std::size_t i = 0; i < image.size(); ++i) {
        for (int c = 0; c < 3; ++c) {
            const int v = palette[image[i] * 3 + c] >> 2;
            ASSERT_EQ(frame.rgb[i * 3 + c], (v << 2) | (v >> 4))
                << "pixel (" << i % 320 << ", " << i / 320 << ") component " << c;
        }
    }
}

struct split_picture_case {
    const char* name;
    std::int16_t mode;
    int screen_width, screen_height;
    int split;          // the split row as set
    std::int16_t x, y;  // scroll of the part above it
    int adjust;         // a later adjust to this row, 0 for none, -1 to hide the split
    int shown_split;    // the row at which the picture splits, -1 for none
};

void PrintTo(const split_picture_case& c, std::ostream* os) { *os << c.name; }

class SplitPicture : public Machine, public testing::WithParamInterface<split_picture_case> {};

// The split area's memory from offset 0 holds one image, the page after it
// another; the part above the split scrolls and pans, the split area does not.
TEST_P(SplitPicture, ShowsTheSplitAreaUnpannedBelowTheSplitRow) {
    const split_picture_case& c = GetParam();
    modex_set_mode(c.mode, static_cast<std::int16_t>(c.screen_width));
    modex_set_split_screen(static_cast<std::int16_t>(c.split));
    const int bpl = c.screen_width / 4;
    const auto reserved = static_cast<std::uint16_t>((c.screen_height - c.split) * bpl);
    vram_model model;
    draw_pattern(model, c.screen_width, c.screen_height - c.split, 0, c.screen_width, 1);
    draw_pattern(model, c.screen_width, (65535 - reserved) / bpl, reserved, c.screen_width, 2);
    modex_set_start_address(c.x, c.y);
    if (c.adjust > 0) {
        modex_adjust_split_screen(static_cast<std::int16_t>(c.adjust));
    } else if (c.adjust < 0) {
        modex_hide_split_screen();
    }

    const auto start = static_cast<std::uint16_t>(reserved + c.y * 2 * (c.screen_width / 8) + c.x / 4);
    EXPECT_EQ(picture_difference(
                  vga_scanout(), c.screen_width, c.screen_height,
                  expected_picture(model, c.screen_width, c.screen_height, start, bpl, c.x % 4, c.shown_split)),
              "");
}

INSTANTIATE_TEST_SUITE_P(Modes, SplitPicture,
                         testing::Values(
                             //                 name           mode  screen    split  x   y  adjust shown
                             split_picture_case{"mode_1_at_200", 1, 320, 240, 200, 0, 0, 0, 200},
                             split_picture_case{"mode_1_panned_top", 1, 320, 240, 200, 2, 5, 0, 200},
                             split_picture_case{"mode_1_pan_3", 1, 320, 240, 120, 7, 0, 0, 120},
                             split_picture_case{"mode_1_adjusted", 1, 320, 240, 200, 1, 3, 220, 220},
                             split_picture_case{"mode_1_hidden", 1, 320, 240, 200, 3, 0, -1, -1},
                             split_picture_case{"mode_3_is_360_wide", 3, 360, 240, 180, 5, 1, 0, 180},
                             // One scan line per row: Line Compare 300 splits after row 300.
                             split_picture_case{"mode_5_at_300", 5, 320, 400, 300, 1, 2, 0, 301},
                             // Line Compare 3FFh lies past the frame's last scan line: no split
                             // area shows, the rows after the reserved memory fill the screen.
                             split_picture_case{"mode_1_at_0", 1, 320, 240, 0, 0, 0, 0, -1}),
                         test_support::case_name());

}  // namespace
}  // namespace modex_test
