// Mode set: the record and the adapter after each of the fourteen modes, the
// logical width, refusals, clearing, text mode and the retrace wait.
#include <cstring>

#include "tests/modex/support.h"

namespace modex_test {
namespace {

using ModeSet = Machine;

// One mode set and what it must leave behind. The widths ending in _bytes or _per_line count bytes
// of one plane, and one such byte covers four pixels.
struct mode_case {
    std::int16_t mode;
    std::int16_t request;
    int screen_width, screen_height;
    int bytes_per_line, logical_width, logical_height;
    int max_scroll_x, max_scroll_y;
    // bytes_per_line times screen_height, kept to 16 bits: 80 x 240 = 19200, but 510 x 240 =
    // 122400 becomes 56864.
    int free_offset;
    int double_scan;
    // Half of bytes_per_line, since the register counts in words: 80 gives 28h.
    int offset_register;
};

void PrintTo(const mode_case& c, std::ostream* os) { *os << "mode " << c.mode << " width " << c.request; }

class EveryMode : public Machine, public testing::WithParamInterface<mode_case> {};

// Checks a mode set from three sides: the record the library keeps, the registers, and the picture
// that a monitor would make of them. The record could be right while the registers are not, so
// none of the three replaces another.
TEST_P(EveryMode, LeavesTheRecordAndTheAdapterDescribingTheMode) {
    const mode_case& c = GetParam();
    const std::int16_t result = modex_set_mode(c.mode, c.request);
    const modex_state_record& s = modex_state;

    EXPECT_EQ(s.mode_number, c.mode);
    EXPECT_EQ(s.mode_ok, 1);
    EXPECT_EQ(s.screen_width, c.screen_width);
    EXPECT_EQ(s.screen_width_bytes, c.screen_width / 4);
    EXPECT_EQ(s.screen_height, c.screen_height);
    EXPECT_EQ(s.bytes_per_line, c.bytes_per_line);
    EXPECT_EQ(s.logical_width, c.logical_width);
    EXPECT_EQ(s.logical_height, c.logical_height);
    EXPECT_EQ(s.max_scroll_x, c.max_scroll_x);
    EXPECT_EQ(s.max_scroll_y, c.max_scroll_y);
    EXPECT_EQ(s.free_offset, c.free_offset);
    // The result is a signed 16-bit value, and modes such as 11 have a free offset above 32767:
    // 53016 comes back negative, so it is read as unsigned before comparing.
    EXPECT_EQ(static_cast<std::uint16_t>(result), c.free_offset) << "result";
    EXPECT_EQ(s.double_scan, c.double_scan);
    EXPECT_EQ(s.clip_left, 0);
    EXPECT_EQ(s.clip_top, 0);
    // The clip rectangle is in bytes across and in rows down, so its right edge is 80 and not 320
    // in mode 1.
    EXPECT_EQ(s.clip_right, c.bytes_per_line);
    EXPECT_EQ(s.clip_bottom, c.logical_height);
    // The fields are or-ed together, so one non-zero flag is enough to fail.
    EXPECT_EQ(s.double_buffered | s.triple_buffered | s.split_active | s.error, 0);
    EXPECT_EQ(s.visible_page | s.hidden_page | s.page_offset[0], 0);

    EXPECT_EQ(vga_crtc_reg(0x13), c.offset_register) << "CRTC 13h (Offset)";
    // Chain-4 is off here, so the four planes are addressed separately; 14h and 17h then make the
    // CRTC step through memory byte by byte, to match.
    EXPECT_EQ(vga_seq_reg(0x04), 0x06) << "Sequencer 04h (Memory Mode)";
    EXPECT_EQ(vga_crtc_reg(0x14), 0x00) << "CRTC 14h (Underline Location)";
    EXPECT_EQ(vga_crtc_reg(0x17), 0xE3) << "CRTC 17h (Mode Control)";
    EXPECT_TRUE(vga_interrupts_enabled());

    // The monitor agrees on the visible size.
    const vga_frame frame = vga_scanout();
    EXPECT_FALSE(frame.text_mode);
    EXPECT_EQ(frame.width, c.screen_width) << "picture width";
    EXPECT_EQ(frame.height, c.screen_height) << "picture height";
}

// The figures follow from the width. In mode 1 with request 330, the width is rounded down to 328,
// which is 82 bytes a line; 65535 / 82 gives 799 logical rows, and the scroll limits are 328 - 320
// = 8 and 799 - 240 = 559. At 2040 pixels only 128 rows fit, fewer than the screen shows, so the
// vertical limit is -112.
INSTANTIATE_TEST_SUITE_P(Modes, EveryMode,
                         testing::Values(
                             // mode request   screen     bpl  lw   lh   msx  msy  free   ds Offset
                             mode_case{0, 320, 320, 200, 80, 320, 819, 0, 619, 16000, 1, 0x28},
                             mode_case{1, 320, 320, 240, 80, 320, 819, 0, 579, 19200, 1, 0x28},
                             mode_case{2, 360, 360, 200, 90, 360, 728, 0, 528, 18000, 1, 0x2D},
                             mode_case{3, 360, 360, 240, 90, 360, 728, 0, 488, 21600, 1, 0x2D},
                             mode_case{4, 376, 376, 282, 94, 376, 697, 0, 415, 26508, 0, 0x2F},
                             mode_case{5, 320, 320, 400, 80, 320, 819, 0, 419, 32000, 0, 0x28},
                             mode_case{6, 320, 320, 480, 80, 320, 819, 0, 339, 38400, 0, 0x28},
                             mode_case{7, 360, 360, 400, 90, 360, 728, 0, 328, 36000, 0, 0x2D},
                             mode_case{8, 360, 360, 480, 90, 360, 728, 0, 248, 43200, 0, 0x2D},
                             mode_case{9, 360, 360, 360, 90, 360, 728, 0, 368, 32400, 0, 0x2D},
                             mode_case{10, 376, 376, 308, 94, 376, 697, 0, 389, 28952, 0, 0x2F},
                             mode_case{11, 376, 376, 564, 94, 376, 697, 0, 133, 53016, 0, 0x2F},
                             mode_case{12, 256, 256, 200, 64, 256, 1023, 0, 823, 12800, 0, 0x20},
                             mode_case{13, 256, 256, 240, 64, 256, 1023, 0, 783, 15360, 0, 0x20},
                             // Logical widths: below the mode's width, not a multiple of 8, twice
                             // as wide, negative as 16 bits, past what the Offset register holds.
                             mode_case{1, 100, 320, 240, 80, 320, 819, 0, 579, 19200, 1, 0x28},
                             mode_case{1, 330, 320, 240, 82, 328, 799, 8, 559, 19680, 1, 0x29},
                             mode_case{1, 640, 320, 240, 160, 640, 409, 320, 169, 38400, 1, 0x50},
                             mode_case{1, -32768, 320, 240, 80, 320, 819, 0, 579, 19200, 1, 0x28},
                             mode_case{1, -1, 320, 240, 80, 320, 819, 0, 579, 19200, 1, 0x28},
                             mode_case{1, 2047, 320, 240, 510, 2040, 128, 1720, -112, 56864, 1, 0xFF},
                             mode_case{1, 4000, 320, 240, 510, 2040, 128, 1720, -112, 56864, 1, 0xFF},
                             mode_case{12, 1000, 256, 200, 250, 1000, 262, 744, 62, 50000, 0, 0x7D}),
                         // Mode0Width320, ..., Mode1WidthMinus1
                         [](const testing::TestParamInfo<mode_case>& p) {
                             const int width = p.param.request;
                             // Test names may not hold a minus sign, so -1 becomes WidthMinus1.
                             // The request is widened to int first, which lets -32768 be negated
                             // without overflow.
                             return "Mode" + std::to_string(p.param.mode) + "Width" + (width < 0 ? "Minus" : "") +
                                    std::to_string(width < 0 ? -width : width);
                         });

TEST_F(ModeSet, AModeSetForgetsTheLayoutOfTheModeBefore) {
    modex_set_mode(1, 320);
    // Split screen, double buffer, clip rectangle and page flip leave traces in many fields, which
    // the second mode set has to wipe.
    modex_set_split_screen(100);
    modex_set_double_buffer(200);
    modex_set_clip_rect(1, 2, 3, 4);
    modex_page_flip(5, 6);
    modex_set_mode(5, 320);
    // Starts as zeros, and only fields that mode 5 makes non-zero are filled in. The whole record
    // is compared, so a leftover in a field not named here fails as well.
    modex_state_record expected{};
    expected.mode_number = 5;
    expected.mode_ok = 1;
    expected.screen_width_bytes = 80;
    expected.screen_width = 320;
    expected.screen_height = 400;
    expected.free_offset = 32000;
    expected.bytes_per_line = 80;
    expected.logical_width = 320;
    expected.logical_height = 819;
    expected.max_scroll_y = 419;
    expected.clip_bottom = 819;
    expected.clip_right = 80;
    EXPECT_TRUE(modex_state == expected) << "split " << int(modex_state.split_active) << " double "
                                         << modex_state.double_buffered << " hidden " << modex_state.hidden_page
                                         << " page 0 " << modex_state.page_offset[0] << " clip "
                                         << modex_state.clip_left << "," << modex_state.clip_top << " scroll "
                                         << modex_state.scroll_x;
}

TEST_F(ModeSet, ARefusedModeNumberTouchesNothingButTheRecord) {
    // 14 is the first number past the table's 0 to 13; the others test negative numbers and both
    // ends of the 16-bit range.
    for (const std::int16_t mode : {std::int16_t{14}, std::int16_t{-1}, std::int16_t{32767}, std::int16_t{-32768}}) {
        // A valid mode is set before each refusal, so the record has something to lose and the
        // double-scan flag is 1.
        modex_set_mode(1, 640);
        vga_trace(true);
        EXPECT_EQ(modex_set_mode(mode, 320), -1) << "mode " << mode;
        const auto ops = vga_trace_take();
        EXPECT_TRUE(ops.empty()) << "mode " << mode << " sent:\n" << describe(ops);

        // Zero throughout, but for the double-scan flag of the mode before.
        modex_state_record expected{};
        expected.double_scan = 1;
        EXPECT_TRUE(modex_state == expected)
            << "mode " << mode << ": bytes_per_line " << modex_state.bytes_per_line << " mode_ok "
            << int(modex_state.mode_ok) << " double_scan " << int(modex_state.double_scan);
    }
}

// The programming of a mode, in the order the adapter needs it: the BIOS
// mode, unchained memory, the clock under a sequencer reset, the CRTC with its
// protection lifted, then the whole window cleared and the logical width.
TEST_F(ModeSet, ModeSetProgramsTheAdapterInOrder) {
    // Holds only what differs between modes; the writes they share are spelled out in the loop
    // below.
    struct sequence_case {
        std::int16_t mode;
        std::vector<vga_port_op> clock;  // none for a mode that keeps the BIOS clock
        std::vector<vga_port_op> crtc;
    };
    // A 16-bit write carries the register index in its low byte and the value in its high byte:
    // 4009h puts 40h into CRTC 09h, which stops the doubling of rows and gives mode 5 its 400.
    const std::vector<sequence_case> cases = {
        {0, {}, {out16(0x3D4, 0x0014), out16(0x3D4, 0xE317)}},
        {5, {out8(0x3C2, 0x63)}, {out16(0x3D4, 0x4009), out16(0x3D4, 0x0014), out16(0x3D4, 0xE317)}},
    };
    for (const sequence_case& c : cases) {
        // Puts the adapter back to the same state, so the second sequence doesn't depend on the
        // first.
        vga_reset();
        vga_trace(true);
        modex_set_mode(c.mode, 320);
        const std::vector<vga_port_op> ops = programming(vga_trace_take());

        // 0100h puts the sequencer into reset and 0300h releases it. The clock may change only
        // between the two, and the pair is expected even for mode 0, which leaves the clock alone.
        std::vector<vga_port_op> expected = {out16(0x3C4, 0x0F02), bios(0x13), out16(0x3C4, 0x0604),
                                             out16(0x3C4, 0x0100)};
        expected.insert(expected.end(), c.clock.begin(), c.clock.end());
        // BIOS mode 13h leaves CRTC 11h at 8Eh: protection on.
        for (const vga_port_op op : {out16(0x3C4, 0x0300), out8(0x3D4, 0x11), in8(0x3D5, 0x8E), out8(0x3D5, 0x0E)}) {
            expected.push_back(op);
        }
        expected.insert(expected.end(), c.crtc.begin(), c.crtc.end());
        // All four planes are enabled for the clearing; then Offset gets 28h, which is 40 words or
        // 80 bytes a line.
        for (const vga_port_op op : {out16(0x3C4, 0x0F02), out8(0x3D4, 0x13), out8(0x3D5, 0x28)}) {
            expected.push_back(op);
        }
        EXPECT_EQ(describe(ops), describe(expected)) << "mode " << c.mode;
    }
}

// Mode 2 and the 376-pixel modes rewrite horizontal timing in CRTC 00h-05h,
// which BIOS mode 13h leaves protected; the picture width shows whether the
// protection was lifted. Mode 1's table sets it again: the registers after
// it stay as the table wrote them.
TEST_F(ModeSet, EveryCrtcValueOfTheTableReachesTheAdapter) {
    for (std::int16_t mode = 0; mode < MODEX_MODE_COUNT; ++mode) {
        // A request of 0 is below the mode's width, so the mode's own width is used.
        modex_set_mode(mode, 0);
        const modex_mode_params& params = mode_table[mode];
        for (int i = 0; i < params.crtc_count; ++i) {
            const std::uint8_t index = params.crtc[i][0];
            if (index == 0x13) {
                continue;  // the logical width's
            }
            EXPECT_EQ(vga_crtc_reg(index), params.crtc[i][1]) << "mode " << mode << " CRTC " << std::hex << int(index);
        }
        // A zero entry means that the mode keeps the clock the BIOS has set, so there is nothing
        // to compare.
        if (params.misc_output != 0) {
            EXPECT_EQ(vga_misc_output(), params.misc_output) << "mode " << mode;
        }
    }
}

TEST_F(ModeSet, ModeSetClearsAllFourPlanes) {
    modex_set_mode(1, 320);
    // Fills memory with a non-zero value first. Mode 3 shows only 21600 bytes of a plane, so the
    // comparison also proves that memory beyond the screen is cleared.
    fill_vram(0xA5);
    modex_set_mode(3, 360);
    EXPECT_EQ(vram_difference(vram_model(0)), "");
}

TEST_F(ModeSet, TextModeReturnsToTheBiosAndKeepsTheRecord) {
    modex_set_mode(1, 320);
    modex_set_double_buffer(240);
    fill_vram(0x5A);
    // A copy, so that the comparison below is with the values from before the call.
    const modex_state_record before = modex_state;
    vga_trace(true);
    modex_text_mode();
    const auto ops = programming(vga_trace_take());
    ASSERT_FALSE(ops.empty());
    EXPECT_EQ(describe(ops.front()), describe(out16(0x3C4, 0x0F02)));
    EXPECT_EQ(describe(ops.back()), describe(bios(0x03)));
    EXPECT_TRUE(before == modex_state);
    // The record goes on describing mode 1 while the adapter shows text, so it can't be used to
    // tell whether a graphics mode is on.
    EXPECT_EQ(modex_state.bytes_per_line, 80);
    EXPECT_TRUE(vga_scanout().text_mode);
}

// The last two polls of Input Status #1 a wait made, as (before, last).
std::pair<std::uint8_t, std::uint8_t> last_two_polls(const std::vector<vga_port_op>& trace) {
    std::vector<std::uint8_t> polls;
    for (const vga_port_op& op : trace) {
        if (op.kind == vga_port_op::in8 && op.port == 0x3DA) {
            polls.push_back(static_cast<std::uint8_t>(op.value));
        }
    }
    if (polls.size() < 2) {
        // With fewer than two polls there is nothing to judge. Bit 3 is set in both FFh values,
        // while each caller expects it clear in one of the pair, so such a wait fails its test.
        return {0xFF, 0xFF};
    }
    return {polls[polls.size() - 2], polls.back()};
}

TEST_F(ModeSet, RetraceWaitReturnsAsARetraceBeginsOncePerFrame) {
    modex_set_mode(1, 320);
    // Brings the clock to the start of a retrace, so the second wait measures one full frame.
    modex_wait_retrace();
    const std::int64_t first = vga_now_ns();
    vga_trace(true);
    modex_wait_retrace();  // called during the retrace: the next one
    const std::int64_t second = vga_now_ns();
    // Bit 3 of the status is set during vertical retrace. Clear and then set means the wait ended
    // as a retrace began, not somewhere inside one.
    const auto [before, last] = last_two_polls(vga_trace_take());
    EXPECT_EQ(before & 0x08, 0) << "poll before the last";
    EXPECT_EQ(last & 0x08, 0x08) << "last poll";
    // 800 dots x 527 lines at 25.175 MHz; the polls cost 1 us each.
    EXPECT_NEAR(static_cast<double>(second - first), 800.0 * 527 / 25.175e6 * 1e9, 2000.0);
}

TEST_F(ModeSet, ClearingStartsAsARetraceEnds) {
    modex_set_mode(1, 320);
    vga_trace(true);
    modex_clear_vram();
    // The order is the reverse of the wait above: set and then clear, so the last poll before
    // clearing saw the retrace end.
    const auto [before, last] = last_two_polls(vga_trace_take());
    EXPECT_EQ(before & 0x08, 0x08) << "poll before the last";
    EXPECT_EQ(last & 0x08, 0) << "last poll";
}

}  // namespace
}  // namespace modex_test
