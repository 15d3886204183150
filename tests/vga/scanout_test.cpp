// What the monitor shows, checked pixel by pixel against pictures computed
// here from the VGA's rules: mode 13h through chain-4 and doubleword
// addressing, and an unchained 320x240 mode with logical widths, start
// addresses, PEL panning and a split screen; the DAC's colours; text mode.
#include <cstdio>
#include <functional>
#include <string>

#include "tests/vga/support.h"

using namespace vga_test;

namespace {

// The last term breaks the repeat that offset x 13 has every 256 bytes. In plane 1, offset 0 gives
// 67 and offset 256 gives 69, so a picture that starts 256 bytes off does not match; the factor 67
// tells the planes apart.
std::uint8_t plane_pattern(int plane, std::uint32_t offset) {
    return static_cast<std::uint8_t>(offset * 13 + plane * 67 + (offset >> 7));
}

// Needs the sequencer unchained, so that the Map Mask and not the low address bits picks the
// plane. It leaves the mask at plane 3 alone, so a caller that stores afterwards has to set its
// own.
void fill_planes_with_pattern() {
    for (int p = 0; p < 4; ++p) {
        map_mask(static_cast<std::uint8_t>(1 << p));
        for (std::uint32_t o = 0; o < 65536; ++o) vga_window_write8(static_cast<std::uint16_t>(o), plane_pattern(p, o));
    }
}

// The first pixel that differs, or an empty string.
std::string compare(const vga_frame& f, int width, int height, const std::function<std::uint8_t(int, int)>& expected) {
    // Sizes come first: the loops index by the expected width, and a frame of other dimensions
    // would give misleading coordinates or a read past the buffer.
    if (f.width != width || f.height != height)
        return "frame is " + std::to_string(f.width) + "x" + std::to_string(f.height) + ", expected " +
               std::to_string(width) + "x" + std::to_string(height);
    // Three colour bytes go with each index, so a frame without colours is refused here as well.
    if (f.index.size() != static_cast<std::size_t>(width) * height || f.rgb.size() != f.index.size() * 3)
        return "frame buffers have the wrong size";
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint8_t want = expected(x, y);
            const std::uint8_t got = f.index[static_cast<std::size_t>(y) * width + x];
            if (got != want)
                return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is " + std::to_string(got) +
                       ", expected " + std::to_string(want);
        }
    return {};
}

TEST_F(Adapter, Mode13hShowsLinearMemoryThroughChainFour) {
    // The high byte is added because a x 7 alone repeats every 256 pixels: addresses 0 and 256
    // would both give 0, where now they give 0 and 1.
    const auto linear = [](std::uint32_t a) { return static_cast<std::uint8_t>(a * 7 + (a >> 8)); };
    for (const std::uint16_t start : {std::uint16_t{0}, std::uint16_t{80}}) {
        vga_reset();
        bios_set_video_mode(0x13);
        for (std::uint32_t a = 0; a < 65536; ++a) vga_window_write8(static_cast<std::uint16_t>(a), linear(a));
        set_start(start);
        // A new Start Address takes effect at a vertical retrace, so the picture is taken after
        // one has begun.
        wait_retrace_start();
        // Doubleword addressing: each Start Address step is four pixels.
        const std::string diff = compare(vga_scanout(), 320, 200, [&](int x, int y) {
            // Start 80 moves the picture up by 320 pixels, exactly one row, so pixel (0, 0) shows
            // address 320, which holds 193. The last pixel then reads address 64319, still inside
            // the 64 KB, so no wrap is needed here.
            return linear(4u * start + static_cast<std::uint32_t>(y) * 320 + static_cast<std::uint32_t>(x));
        });
        EXPECT_EQ(diff, "") << "mode 13h, Start Address " << start;
    }
}

// One screen set-up in the registers' own units. A start address counts bytes within a plane, four
// pixels to a byte, and PEL Panning moves the picture one pixel for every two steps.
struct unchained_case {
    const char* name;
    std::uint16_t start;
    std::uint8_t offset;      // 2 x Offset bytes per row
    std::uint8_t pel;         // Horizontal PEL Panning
    bool single_scan;         // Maximum Scan Line 0: 480 rows instead of 240
    int line_compare;         // 10 bits; 3FFh is beyond every scan line
    bool pan_stops_at_split;  // Attribute Mode Control's PEL panning compatibility
};

TEST_F(Adapter, UnchainedScanoutFollowsOffsetStartPanningAndSplit) {
    // Scrolling splits into bytes and pixels. For (5, 3), 19200 is a page of 240 rows of 80 bytes,
    // 240 is three rows, 1 is four pixels and panning 2 adds the fifth. For 151 pixels, 37 bytes
    // give 148 and panning 6 gives 3.
    const unchained_case cases[] = {
        {"page 0 of a 320-pixel screen", 0, 40, 0, false, 0x3FF, false},
        {"page 1 scrolled to (5, 3)", 19200 + 240 + 1, 40, 2, false, 0x3FF, false},
        {"640-pixel logical screen scrolled by 151 pixels", 37, 80, 6, false, 0x3FF, false},
        {"rows wrap past the end of the planes", 0xFF00, 40, 4, false, 0x3FF, false},
        {"split at row 200 (399), panning stops at the split", 3200, 40, 4, false, 399, true},
        {"split at row 100 (199), panning goes on below it", 3200, 40, 6, false, 199, false},
        {"split on an even scan line (200) of a doubled mode", 3200, 40, 0, false, 200, true},
        {"split at row 0 sent as 2 x 0 - 1: never matches", 4000, 40, 2, false, 0x3FF, true},
        {"480 rows scanned once, split after scan line 299", 1000, 40, 2, true, 299, true},
        {"480 rows scanned once, split after scan line 0", 1000, 40, 2, true, 0, true},
    };
    for (const unchained_case& c : cases) {
        // Starts from a fresh machine, so a split, panning or single scan set by one case does not
        // carry over into the next.
        vga_reset();
        program_320x240();
        fill_planes_with_pattern();
        crtc(crtc_reg::offset, c.offset);
        // Only the scan count is cleared. The register's other bits stay, among them bit 6, which
        // is bit 9 of Line Compare.
        if (c.single_scan)
            crtc(crtc_reg::maximum_scan_line, static_cast<std::uint8_t>(vga_crtc_reg(crtc_reg::maximum_scan_line) &
                                                                        ~maximum_scan_line_bits::maximum_scan_line));
        set_start(c.start);
        attr(attr_reg::horizontal_pel_panning, c.pel);
        attr(attr_reg::mode_control,
             static_cast<std::uint8_t>(
                 0x41 | (c.pan_stops_at_split ? attribute_mode_control_bits::pel_panning_compatibility : 0)));
        set_line_compare(c.line_compare);
        wait_retrace_start();

        // The rules: a row is scanned `lines_per_row` times and the frame
        // shows its first scan line. The scan line after the one equal to Line
        // Compare starts again at address 0 with a fresh row, unpanned if
        // Mode Control's PEL panning compatibility says so.
        const int lines_per_row = c.single_scan ? 1 : 2;
        // The timing has 480 scan lines either way, so doubling gives 240 rows and single scanning
        // 480.
        const int height = 480 / lines_per_row;
        const int pan = c.pel / 2;
        const std::uint32_t row_bytes = 2u * c.offset;
        const std::string diff = compare(vga_scanout(), 320, height, [&](int x, int y) {
            const int scan_line = y * lines_per_row;
            std::uint32_t row_start = c.start + static_cast<std::uint32_t>(y) * row_bytes;
            int shift = pan;
            if (scan_line > c.line_compare) {
                row_start = static_cast<std::uint32_t>((scan_line - c.line_compare - 1) / lines_per_row) * row_bytes;
                if (c.pan_stops_at_split) shift = 0;
            }
            // Panning can carry q past the row: x = 319 with a shift of 3 gives 322, which is
            // plane 2 of byte 80.
            const int q = x + shift;
            // Addresses wrap at 64 KB. From FF00h there are 256 bytes left, three rows of 80 and
            // 16 bytes more, so row 3 passes to address 0 partway across.
            return plane_pattern(q % 4, (row_start + static_cast<std::uint32_t>(q / 4)) & 0xFFFF);
        });
        EXPECT_EQ(diff, "") << c.name;
    }
}

TEST_F(Adapter, ColoursGoThroughTheDac) {
    program_320x240();
    map_mask(0x0F);
    for (std::uint32_t o = 0; o < 65536; ++o) vga_window_write8(static_cast<std::uint16_t>(o), 0);
    // Entries 1 to 4, one 6-bit value each, shown in 8 bits as (v << 2) | (v >> 4).
    const std::uint8_t six[] = {0, 1, 32, 63};
    // 32 gives 128 | 2 = 130, and 63 gives 252 | 3 = 255, so full intensity reaches the top of the
    // 8-bit range.
    const std::uint8_t eight[] = {0, 4, 130, 255};
    const std::uint8_t eight_green[] = {255, 251, 125, 0};  // from 63 - v
    vga_out8(ports::pel_address_write, 1);
    for (std::uint8_t v : six) {
        vga_out8(ports::pel_data, v);
        // Green runs opposite to red and blue, so a swap of green with either of them would show.
        vga_out8(ports::pel_data, static_cast<std::uint8_t>(63 - v));
        vga_out8(ports::pel_data, v);
    }
    for (int p = 0; p < 4; ++p) {
        map_mask(static_cast<std::uint8_t>(1 << p));
        // The same offset in four planes makes the first four pixels of the row, here with indices
        // 1 to 4.
        vga_window_write8(0, static_cast<std::uint8_t>(p + 1));
    }
    wait_retrace_start();
    vga_frame f = vga_scanout();
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(f.index[x], x + 1) << "pixel " << x;
        EXPECT_EQ(f.rgb[static_cast<std::size_t>(x) * 3], eight[x]) << "pixel " << x << " red";
        EXPECT_EQ(f.rgb[x * 3 + 1], eight_green[x]) << "pixel " << x << " green";
        EXPECT_EQ(f.rgb[x * 3 + 2], eight[x]) << "pixel " << x << " blue";
    }
    vga_out8(ports::pel_mask, 0x02);
    f = vga_scanout();
    // Indices 1, 2, 3 and 4 become 0, 2, 2 and 0: the frame holds the index after the mask, as it
    // goes to the DAC.
    for (int x = 0; x < 4; ++x) EXPECT_EQ(f.index[x], (x + 1) & 0x02) << "pixel " << x << " through the PEL mask";
}

TEST_F(Adapter, PaletteSourceOffShowsTheOverscanColour) {
    program_320x240();
    attr(attr_reg::overscan_colour, 0x05);
    // This must arrive as an index and not as data, so it relies on attr() leaving the flip-flop
    // ready for an index. Bit 5 is clear in 00h, which cuts the palette off.
    vga_out8(ports::attribute_address, 0x00);  // no palette address source: the display loses the palette
    const vga_frame f = vga_scanout();
    // An empty frame would pass the loop below without a single check.
    ASSERT_FALSE(f.index.empty());
    for (std::size_t k = 0; k < f.index.size(); ++k) ASSERT_EQ(f.index[k], 5) << "pixel " << k % 320 << ", " << k / 320;
}

TEST_F(Adapter, AnyRegisterValuesGiveAConsistentFrame) {
    // Whatever a program leaves in the registers, the picture stays within
    // its buffers and the beam keeps running.
    struct sink_check : vga_frame_sink {
        int frames = 0;
        // The frames handed over while the clock runs are checked too, not just the one scanned
        // out on request below.
        void vga_present(const vga_frame& f, const vga_frame_info&) override {
            ++frames;
            EXPECT_EQ(f.index.size(), static_cast<std::size_t>(f.width) * f.height);
            EXPECT_EQ(f.rgb.size(), f.index.size() * 3);
        }
    } sink;
    for (const std::uint8_t fill :
         {std::uint8_t{0x00}, std::uint8_t{0xFF}, std::uint8_t{0x80}, std::uint8_t{0x7F}, std::uint8_t{0x55}}) {
        vga_reset();
        vga_set_frame_sink(&sink);
        bios_set_video_mode(0x13);
        // Mode 13h leaves registers 00h to 07h locked, so 11h is cleared before the loop reaches
        // them. When the loop comes to 11h it masks the protect bit, so FFh goes in as 7Fh.
        crtc(crtc_reg::vertical_retrace_end, 0x00);
        for (std::uint8_t i = 0; i < crtc_count; ++i)
            crtc(i, i == crtc_reg::vertical_retrace_end
                        ? static_cast<std::uint8_t>(fill & ~vertical_retrace_end_bits::protect)
                        : fill);
        for (std::uint8_t i = 0; i < sequencer_count; ++i) seq(i, fill);
        for (std::uint8_t i = 0; i < graphics_count; ++i) gc(i, fill);
        for (std::uint8_t i = 0; i < attribute_count; ++i) attr(i, fill);
        vga_out8(ports::misc_output_write, fill);
        // Colour decode, to keep the CRTC at 3Dxh.
        vga_out8(ports::misc_output_write, static_cast<std::uint8_t>(fill | misc_output_bits::io_address_select));
        // A step of 7 is odd, so the stores reach all four values of the low two address bits, at
        // a seventh of the cost of a full fill.
        for (std::uint32_t o = 0; o < 65536; o += 7) vga_window_write8(static_cast<std::uint16_t>(o), fill);
        const vga_frame f = vga_scanout();
        EXPECT_GT(f.width, 0) << "fill " << int(fill);
        EXPECT_GT(f.height, 0) << "fill " << int(fill);
        EXPECT_EQ(f.index.size(), static_cast<std::size_t>(f.width) * f.height) << "fill " << int(fill);
        EXPECT_EQ(f.rgb.size(), f.index.size() * 3) << "fill " << int(fill);
        const int before = sink.frames;
        for (int k = 0; k < 100; ++k) vga_in8(ports::input_status_1);
        vga_sleep_ns(400'000'000);  // the slowest timing (all FFh) takes 150 ms a frame
        // 400 ms covers two whole frames even at that slowest pace, so the count has to rise
        // wherever in a frame the wait began.
        EXPECT_GT(sink.frames, before) << "fill " << int(fill) << ": the beam keeps running";
    }
}

TEST_F(Adapter, TextModeFrameHasTheModesDotSize) {
    bios_set_video_mode(0x03);
    const vga_frame f = vga_scanout();
    EXPECT_TRUE(f.text_mode);
    EXPECT_EQ(f.width, 720) << "80 characters of 9 dots";
    EXPECT_EQ(f.height, 400) << "25 rows of 16 scan lines";
    EXPECT_EQ(f.rgb.size(), 720u * 400u * 3u);
}

}  // namespace

namespace {

// A sink that keeps what it was handed, and says whether it wants colours.
struct picture_sink : vga_frame_sink {
    explicit picture_sink(bool rgb) : rgb_wanted(rgb) {}
    bool rgb_wanted;
    // Copies, so earlier pictures can still be compared after the machine has moved on.
    std::vector<vga_frame> frames;
    void vga_present(const vga_frame& f, const vga_frame_info&) override { frames.push_back(f); }
    bool wants_rgb() const override { return rgb_wanted; }
    // Calling back() on an empty vector is undefined, so a frame must have been handed over before
    // this is used.
    const vga_frame& last() const { return frames.back(); }
};

// Mode 13h with pixel 0 in colour 1; one frame handed over.
void show_mode_13(picture_sink& sink) {
    vga_reset();
    vga_set_frame_sink(&sink);
    bios_set_video_mode(0x13);
    vga_window_write8(0, 1);
    // A mode 13h frame at 70 Hz lasts about 14.3 ms, so 20 ms is enough for at least one to be
    // completed.
    vga_sleep_ns(20'000'000);
}

// The order matters: the address first, then red, green and blue, because the entry is stored when
// the third component arrives. Components are 6-bit, 0 to 63.
void set_colour(std::uint8_t index, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    vga_out8(ports::pel_address_write, index);
    vga_out8(ports::pel_data, r);
    vga_out8(ports::pel_data, g);
    vga_out8(ports::pel_data, b);
}

TEST(FramePicture, ASinkThatWantsNoColoursGetsTheIndicesAlone) {
    picture_sink sink(false);
    show_mode_13(sink);
    ASSERT_FALSE(sink.frames.empty());
    EXPECT_TRUE(sink.last().rgb.empty());
    EXPECT_EQ(sink.last().index.size(), 320u * 200u);
    EXPECT_EQ(sink.last().index[0], 1);
    // The sink is a local variable, so the adapter is made to let go of it before it is destroyed.
    vga_set_frame_sink(nullptr);
}

TEST(FramePicture, ASinkThatWantsColoursGetsTheScanoutsColours) {
    picture_sink sink(true);
    show_mode_13(sink);
    // Three different components, so colours handed over in the wrong channel order would not
    // match.
    set_colour(1, 63, 0, 21);
    // The frame already delivered has the old colour; another 20 ms brings one drawn with the new.
    vga_sleep_ns(20'000'000);
    const vga_frame now = vga_scanout();
    EXPECT_EQ(sink.last().rgb, now.rgb);
    EXPECT_EQ(sink.last().index, now.index);
    vga_set_frame_sink(nullptr);
}

TEST(FramePicture, TheNumberChangesWithThePixelsAndColoursShown) {
    struct change_case {
        const char* name;
        std::function<void()> change;
        // Whether the picture number must differ after the change, for a sink with colours and for
        // one without.
        bool new_picture;
    };
    // 64000 is 320 x 200, the first address below the visible picture, and 321 is pixel (1, 1).
    // The rule on colours is broad: any altered palette entry gives a new number, whether or not a
    // pixel uses it.
    const change_case cases[] = {
        {"nothing", [] {}, false},
        {"a byte past the shown 64000", [] { vga_window_write8(64000, 9); }, false},
        {"a register set to the value it has", [] { vga_out8(ports::pel_mask, 0xFF); }, false},
        {"a shown pixel", [] { vga_window_write8(321, 7); }, true},
        {"the colour of a shown index", [] { set_colour(1, 10, 20, 30); }, true},
        {"a colour, even of an index nowhere on screen", [] { set_colour(200, 10, 20, 30); }, true},
        {"the screen turned off",
         [] { seq(seq_reg::clocking_mode, vga_seq_reg(seq_reg::clocking_mode) | clocking_mode_bits::screen_off); },
         true},
    };
    // Both kinds of sink are held to the same table, so a palette change must show in the number
    // even where no colours are handed over.
    for (const bool rgb : {false, true}) {
        for (const change_case& c : cases) {
            picture_sink sink(rgb);
            show_mode_13(sink);
            ASSERT_FALSE(sink.frames.empty());
            const std::uint64_t before = sink.last().picture;
            EXPECT_NE(before, 0u);
            c.change();
            vga_sleep_ns(20'000'000);
            // The comparison runs both ways: a number that stays put after a visible change fails,
            // and so does one that moves when nothing changed.
            EXPECT_EQ(sink.last().picture != before, c.new_picture) << c.name << (rgb ? ", with colours" : "");
            vga_set_frame_sink(nullptr);
        }
    }
}

}  // namespace
