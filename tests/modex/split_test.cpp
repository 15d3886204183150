// Split screen: Line Compare values and their three registers, the memory
// reserved ahead of the pages, hide, show and adjust, refusals; and the
// clipping rectangle.
#include <cstring>

#include "tests/modex/support.h"
#include "tests/support/case_name.h"

namespace modex_test {
namespace {

using SplitScreen = Machine;

// The ten Line Compare bits as the adapter holds them.
int line_compare() { return vga_crtc_reg(0x18) | (vga_crtc_reg(0x07) & 0x10) << 4 | (vga_crtc_reg(0x09) & 0x40) << 3; }

struct split_case {
    const char* name;
    std::int16_t mode, width, line;
    bool small_clip;  // a clipping rectangle 10 rows tall set first
    int compare;      // Line Compare value
    // split_line is the requested line after limiting: -7 becomes 0, and 500 becomes 240, the
    // height of mode 1. Without a small rectangle, clip_bottom counts the rows of the whole 64
    // KiB, 65536 / 80 = 819, not those left after the reservation.
    int split_line, split_height, reserved, logical_height, max_scroll_y, clip_bottom;
};

// GoogleTest finds this by argument-dependent lookup and prints the name of a failing parameter;
// without it the message would show the raw bytes of the struct.
void PrintTo(const split_case& c, std::ostream* os) { *os << c.name; }

// Machine already derives from testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class Split : public Machine, public testing::WithParamInterface<split_case> {};

TEST_P(Split, ReservesTheAreaAndSetsLineCompare) {
    const split_case& c = GetParam();
    modex_set_mode(c.mode, c.width);
    // A bottom edge of 10 is below the 779 rows left, so the split has to raise it. The 819 of the
    // other mode 1 rows is already larger and must stay.
    if (c.small_clip) {
        modex_set_clip_rect(0, 0, 10, 10);
    }
    modex_page_flip(5, 3);  // scrolled and panned: the split set starts unscrolled again
    // Read after the mode set and before the split, because these two registers share their bytes
    // with Line Compare bits 8 and 9 and the rest must survive the split.
    const std::uint8_t overflow = vga_crtc_reg(0x07), max_scan = vga_crtc_reg(0x09);
    // Preset to failure, so that the 0 expected below must come from the call itself.
    modex_state.error = 1;
    modex_set_split_screen(c.line);
    const modex_state_record& s = modex_state;

    EXPECT_EQ(s.error, 0);
    EXPECT_EQ(s.split_active, 1);
    EXPECT_EQ(line_compare(), c.compare) << "Line Compare (CRTC 18h, 07h bit 4, 09h bit 6)";
    EXPECT_EQ(vga_crtc_reg(0x07) & ~0x10, overflow & ~0x10) << "other bits of CRTC 07h";
    EXPECT_EQ(vga_crtc_reg(0x09) & ~0x40, max_scan & ~0x40) << "other bits of CRTC 09h";
    EXPECT_EQ(vga_attr_reg(0x10) & 0x20, 0x20) << "Attribute 10h bit 5 (panning stops at the split)";
    EXPECT_EQ(s.split_line, c.split_line);
    EXPECT_EQ(s.split_height, c.split_height);
    // The split area is shown from address 0, so all three pages have to begin behind it.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(s.page_offset[i], c.reserved) << "page_offset " << i;
    }
    EXPECT_EQ(s.logical_height, c.logical_height);
    EXPECT_EQ(s.max_scroll_y, c.max_scroll_y);
    EXPECT_EQ(s.clip_bottom, c.clip_bottom);
    EXPECT_EQ(s.visible_page, 0);
    // CRTC 0Ch is the high byte and 0Dh the low one, so 3200 reads as 0Ch and 80h. Equality with
    // the reserved size shows page 0 at its new place with the flip to (5, 3) undone.
    EXPECT_EQ(vga_crtc_reg(0x0C) << 8 | vga_crtc_reg(0x0D), c.reserved) << "Start Address";
    EXPECT_EQ(vga_attr_reg(0x13), 0) << "PEL panning";
    EXPECT_TRUE(vga_interrupts_enabled());
}

INSTANTIATE_TEST_SUITE_P(
    Modes, Split,
    testing::Values(
        //         name             mode width line  clip   compare line height reserved lh msy clip
        split_case{"mode_1_at_200", 1, 320, 200, false, 0x18F, 200, 40, 3200, 779, 579, 819},
        split_case{"mode_1_at_0", 1, 320, 0, false, 0x3FF, 0, 240, 19200, 579, 579, 819},
        split_case{"negative_is_0", 1, 320, -7, false, 0x3FF, 0, 240, 19200, 579, 579, 819},
        split_case{"mode_5_at_300", 5, 320, 300, false, 0x12C, 300, 100, 8000, 719, 419, 819},
        split_case{"mode_4_last_row", 4, 376, 281, false, 0x119, 281, 1, 94, 696, 415, 697},
        split_case{"mode_12_wide", 12, 1000, 100, false, 0x64, 100, 100, 25000, 162, 62, 262},
        // The lower clipping edge is raised to the rows left, never lowered.
        split_case{"raises_clip_bottom", 1, 320, 200, true, 0x18F, 200, 40, 3200, 779, 579, 779},
        // Below the screen: an empty split area that reserves nothing.
        split_case{"below_the_screen", 1, 320, 500, false, 0x1DF, 240, 0, 0, 819, 579, 819}),
    test_support::case_name());

TEST_F(SplitScreen, SplitCompareIsWrittenAtARetraceWithInterruptsMasked) {
    modex_set_mode(1, 320);
    const std::uint8_t overflow = vga_crtc_reg(0x07), max_scan = vga_crtc_reg(0x09);
    // Tracing starts after the mode set, whose own port writes would otherwise stand in the list.
    vga_trace(true);
    set_line_compare(0x2AB);  // bit 8 clear, bit 9 set
    const std::vector<vga_port_op> trace = vga_trace_take();
    // The low eight bits go out in one word write, index 18h in the low byte and ABh in the high
    // one. Registers 07h and 09h are read and written back with a single bit changed, as their
    // other bits belong to other settings.
    const std::vector<vga_port_op> expected = {irq_off(),
                                               out16(0x3D4, 0xAB18),
                                               out8(0x3D4, 0x07),
                                               in8(0x3D5, overflow),
                                               out8(0x3D5, overflow & ~0x10),
                                               out8(0x3D4, 0x09),
                                               in8(0x3D5, max_scan),
                                               out8(0x3D5, max_scan | 0x40),
                                               irq_on()};
    // The polls are left out because their number depends on where in the frame the call begins.
    EXPECT_EQ(describe(programming(trace)), describe(expected));
    EXPECT_EQ(line_compare(), 0x2AB);
    // The last two polls: outside a retrace, then in one.
    std::vector<std::uint8_t> polls;
    // Bit 3 of Input Status #1 is set during vertical retrace. A clear poll followed by a set one
    // shows that the wait ended as a retrace began, not somewhere inside one.
    for (const vga_port_op& op : trace) {
        if (op.kind == vga_port_op::in8 && op.port == 0x3DA) polls.push_back(static_cast<std::uint8_t>(op.value));
    }
    ASSERT_GE(polls.size(), 2u);
    EXPECT_EQ(polls[polls.size() - 2] & 0x08, 0);
    EXPECT_EQ(polls.back() & 0x08, 0x08);
}

TEST_F(SplitScreen, HideShowAndAdjustMoveTheSplit) {
    struct step {
        const char* name;
        void (*call)();
        int compare, split_height, max_scroll_y;
    };
    // The steps run in order on one split, each starting from what the one before left, so
    // reordering them changes the results. max_scroll_y is 779 less the rows above the split: 779
    // - 220 = 559, and 779 - 240 = 539 when hidden.
    const step steps[] = {
        {"hide", [] { modex_hide_split_screen(); }, 0x1DF, 0, 539},
        {"show", [] { modex_show_split_screen(); }, 0x18F, 40, 579},
        {"adjust to 220", [] { modex_adjust_split_screen(220); }, 0x1B7, 20, 559},
        {"adjust above the split: ignored", [] { modex_adjust_split_screen(100); }, 0x1B7, 20, 559},
        {"adjust to the bottom", [] { modex_adjust_split_screen(240); }, 0x1DF, 0, 539},
        {"adjust below the screen", [] { modex_adjust_split_screen(900); }, 0x1DF, 0, 539},
        {"show returns to the line as set", [] { modex_show_split_screen(); }, 0x18F, 40, 579},
    };
    modex_set_mode(1, 320);
    modex_set_split_screen(200);
    for (const step& st : steps) {
        modex_state.error = 1;
        st.call();
        // An ignored request still counts as a success: adjusting to 100 clears error and keeps
        // the values of 220.
        EXPECT_EQ(modex_state.error, 0) << st.name;
        EXPECT_EQ(line_compare(), st.compare) << st.name << ": Line Compare";
        EXPECT_EQ(modex_state.split_height, st.split_height) << st.name;
        EXPECT_EQ(modex_state.max_scroll_y, st.max_scroll_y) << st.name;
        // Hide and adjust leave the line as set, so that a later show has 200 to return to.
        EXPECT_EQ(modex_state.split_line, 200) << st.name;
        EXPECT_EQ(modex_state.page_offset[0], 3200) << st.name << ": memory stays reserved";
    }
}

// The last three rows do set a split first, so there it is the mode that gets hide, show or adjust
// refused, not a missing split.
TEST_F(SplitScreen, SplitRequestsAreRefusedWhenTheyCannotBeMet) {
    struct refusal_case {
        const char* name;
        void (*setup)();
        void (*request)();
    };
    const refusal_case cases[] = {
        {"set before any mode", [] {}, [] { modex_set_split_screen(100); }},
        {"set twice",
         [] {
             modex_set_mode(1, 320);
             modex_set_split_screen(200);
         },
         [] { modex_set_split_screen(100); }},
        {"set under double buffering",
         [] {
             modex_set_mode(1, 320);
             modex_set_double_buffer(240);
         },
         [] { modex_set_split_screen(100); }},
        {"hide without a split", [] { modex_set_mode(1, 320); }, [] { modex_hide_split_screen(); }},
        {"show without a split", [] { modex_set_mode(1, 320); }, [] { modex_show_split_screen(); }},
        {"adjust without a split", [] { modex_set_mode(1, 320); }, [] { modex_adjust_split_screen(220); }},
        {"hide in mode 5",
         [] {
             modex_set_mode(5, 320);
             modex_set_split_screen(300);
         },
         [] { modex_hide_split_screen(); }},
        {"show in mode 5",
         [] {
             modex_set_mode(5, 320);
             modex_set_split_screen(300);
         },
         [] { modex_show_split_screen(); }},
        {"adjust in mode 13",
         [] {
             modex_set_mode(13, 256);
             modex_set_split_screen(100);
         },
         [] { modex_adjust_split_screen(120); }},
    };
    for (const refusal_case& c : cases) {
        // SetUp runs once for the whole test, so the loop resets the adapter and the record
        // itself; a mode or split left by one row would otherwise decide the next.
        vga_reset();
        std::memset(&modex_state, 0, sizeof modex_state);
        c.setup();
        // Cleared after the setup, so the 1 expected below comes from the refused request. The
        // copy taken next may then differ from the final record in error alone.
        modex_state.error = 0;
        modex_state_record before = modex_state;
        vga_trace(true);
        c.request();
        EXPECT_TRUE(vga_trace_take().empty()) << c.name << ": the adapter was touched";
        EXPECT_EQ(modex_state.error, 1) << c.name;
        before.error = 1;
        EXPECT_TRUE(before == modex_state) << c.name << ": the record changed";
    }
}

TEST_F(SplitScreen, ClipRectangleTakesItsCornersInAnyOrder) {
    // For -30000 and 30000 the difference of 60000 wraps to -5536 in 16 bits, so the two are
    // swapped although they came in ascending order. Corners off the screen, such as -5 and -10,
    // are stored unclamped.
    const struct {
        std::int16_t x1, y1, x2, y2;
        int left, top, right, bottom;
    } cases[] = {
        {10, 20, 5, 3, 5, 3, 10, 20},
        {0, 0, 319, 239, 0, 0, 319, 239},
        {7, 7, 7, 7, 7, 7, 7, 7},
        {-5, 10, 5, -10, -5, -10, 5, 10},
        // The order is decided by the sign of the 16-bit difference.
        {-30000, 0, 30000, 0, 30000, 0, -30000, 0},
    };
    modex_set_mode(1, 320);
    for (const auto& c : cases) {
        // Starts at 1 because this call must leave error alone, unlike the split calls, which
        // write it.
        modex_state.error = 1;
        vga_trace(true);
        modex_set_clip_rect(c.x1, c.y1, c.x2, c.y2);
        EXPECT_TRUE(vga_trace_take().empty());
        EXPECT_EQ(modex_state.clip_left, c.left) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
        EXPECT_EQ(modex_state.clip_top, c.top) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
        EXPECT_EQ(modex_state.clip_right, c.right) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
        EXPECT_EQ(modex_state.clip_bottom, c.bottom) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
        EXPECT_EQ(modex_state.error, 1) << "error is not the clip rectangle's";
    }
}

}  // namespace
}  // namespace modex_test
