// Pages: double and triple buffering layouts, refusals, flips and scrolls
// as the adapter's start address and panning registers receive them.
#include <cstring>

#include "tests/modex/support.h"
#include "tests/support/case_name.h"

namespace modex_test {
namespace {

using Pages = Machine;

// Each value names the state the test sets up before the request. Of these, triple_240 also
// changes what the buffering flags should read afterwards.
enum class layout { none, split_200, clip_small, triple_240 };

struct buffer_case {
    const char* name;
    std::int16_t width;    // logical width of mode 1
    layout before;         // what was set up before the request
    bool triple;           // triple buffering requested, else double
    std::int16_t request;  // page height
    // Expected record after the request. logical_height is the page height actually granted, which
    // is less than the request once the pages would outgrow the 64 KiB window.
    int logical_height, visible, hidden, spare;
    // The three page_offset entries, listed apart from visible, hidden and spare because they can
    // differ. After double buffering below a split the third entry reads 3200 while spare is 0.
    std::array<int, 3> pages;
    // max_scroll_y is the page height less the rows shown above the split. It goes negative for a
    // page shorter than the screen: 204 - 240 = -36.
    int free_offset, max_scroll_y, clip_bottom;
};

// GoogleTest finds PrintTo through the argument's namespace, so it has to stay beside the type.
// Failure messages then give the case name instead of raw bytes.
void PrintTo(const buffer_case& c, std::ostream* os) { *os << c.name; }

// Machine is already a test fixture, so only the parameter interface is added. TestWithParam would
// bring in a second testing::Test base.
class Buffering : public Machine, public testing::WithParamInterface<buffer_case> {};

TEST_P(Buffering, LaysOutThePages) {
    const buffer_case& c = GetParam();
    modex_set_mode(1, c.width);
    // The state before the request shifts the results. A split at row 200 of 240 reserves 40 rows
    // of 80 bytes, so the first page starts at 3200. The small clip rectangle ends at 10, so the
    // bottom has to rise to the page height of 240, while in the other cases it stays at the full
    // 819 or 409 rows.
    switch (c.before) {
        case layout::none: break;
        case layout::split_200: modex_set_split_screen(200); break;
        case layout::clip_small: modex_set_clip_rect(0, 0, 10, 10); break;
        case layout::triple_240: modex_set_triple_buffer(240); break;
    }
    // A value the request must overwrite, so that the zero expected below proves the call reported
    // success rather than left the field alone.
    modex_state.error = 7;
    if (c.triple) {
        modex_set_triple_buffer(c.request);
    } else {
        modex_set_double_buffer(c.request);
    }
    const modex_state_record& s = modex_state;
    EXPECT_EQ(s.error, 0);
    EXPECT_EQ(s.logical_height, c.logical_height);
    EXPECT_EQ(s.visible_page, c.visible);
    EXPECT_EQ(s.hidden_page, c.hidden);
    EXPECT_EQ(s.spare_page, c.spare);
    EXPECT_EQ(s.page_offset[0], c.pages[0]);
    EXPECT_EQ(s.page_offset[1], c.pages[1]);
    EXPECT_EQ(s.page_offset[2], c.pages[2]);
    EXPECT_EQ(s.free_offset, c.free_offset);
    EXPECT_EQ(s.max_scroll_y, c.max_scroll_y);
    EXPECT_EQ(s.clip_bottom, c.clip_bottom);
    EXPECT_EQ(s.visible_index, 0);
    // A double request after a triple layout leaves both flags set, so this flag is 0 only for a
    // triple request made without an earlier triple layout. The conditional binds last, after &&
    // here and || on the next line.
    EXPECT_EQ(s.double_buffered, c.triple && c.before != layout::triple_240 ? 0 : 1);
    EXPECT_EQ(s.triple_buffered, c.triple || c.before == layout::triple_240 ? 1 : 0);
}

// At 320 pixels a row takes 80 bytes, so 64 KiB holds 819 rows: at most 409 per page for two pages
// and 273 for three. A double request for 500 rows therefore gets 409, with the second page at 409
// * 80 = 32720 and free memory from 65440. At 640 pixels the rows double to 160 bytes, leaving 409
// rows and pages of 204. After a triple layout of 240 the limit is 240 / 2 = 120 rows, which puts
// the hidden page at 9600.
INSTANTIATE_TEST_SUITE_P(
    Mode1, Buffering,
    testing::Values(
        //          name                  width  before            triple request  lh  vis    hid    spare  pages free
        //          msy  clip
        buffer_case{"double_240", 320, layout::none, false, 240, 240, 0, 19200, 0, {0, 19200, 0}, 38400, 0, 819},
        buffer_case{
            "double_above_limit", 320, layout::none, false, 500, 409, 0, 32720, 0, {0, 32720, 0}, 65440, 169, 819},
        buffer_case{"double_300", 320, layout::none, false, 300, 300, 0, 24000, 0, {0, 24000, 0}, 48000, 60, 819},
        buffer_case{"double_at_limit", 320, layout::none, false, 409, 409, 0, 32720, 0, {0, 32720, 0}, 65440, 169, 819},
        // A negative height is a height too tall for 16 signed bits: the limit.
        buffer_case{
            "double_negative", 320, layout::none, false, -100, 409, 0, 32720, 0, {0, 32720, 0}, 65440, 169, 819},
        buffer_case{"double_zero", 320, layout::none, false, 0, 0, 0, 0, 0, {0, 0, 0}, 0, -240, 819},
        // The player's 640x480 animation: pages of 204 rows.
        buffer_case{
            "double_wide_tall", 640, layout::none, false, 480, 204, 0, 32640, 0, {0, 32640, 0}, 65280, -36, 409},
        buffer_case{"double_raises_clip_bottom",
                    320,
                    layout::clip_small,
                    false,
                    240,
                    240,
                    0,
                    19200,
                    0,
                    {0, 19200, 0},
                    38400,
                    0,
                    240},
        buffer_case{"double_below_split",
                    320,
                    layout::split_200,
                    false,
                    240,
                    240,
                    3200,
                    22400,
                    0,
                    {3200, 22400, 3200},
                    41600,
                    40,
                    819},
        buffer_case{"triple_240", 320, layout::none, true, 240, 240, 0, 19200, 38400, {0, 19200, 38400}, 57600, 0, 819},
        buffer_case{"triple_above_limit",
                    320,
                    layout::none,
                    true,
                    500,
                    273,
                    0,
                    21840,
                    43680,
                    {0, 21840, 43680},
                    65520,
                    33,
                    819},
        buffer_case{"triple_below_split",
                    320,
                    layout::split_200,
                    true,
                    240,
                    240,
                    3200,
                    22400,
                    41600,
                    {3200, 22400, 41600},
                    60800,
                    40,
                    819},
        // Double buffering after triple: half a triple page at most, the third page kept.
        buffer_case{"double_after_triple",
                    320,
                    layout::triple_240,
                    false,
                    200,
                    120,
                    0,
                    9600,
                    38400,
                    {0, 9600, 38400},
                    19200,
                    -120,
                    819}),
    test_support::case_name());

TEST_F(Pages, ASecondLayoutIsRefusedAndChangesNothing) {
    struct refusal_case {
        const char* name;
        void (*first)();
        void (*second)();
    };
    // The lambdas capture nothing, which is what lets them convert to plain function pointers.
    // Triple followed by double is absent because that order is accepted, as double_after_triple
    // shows.
    const refusal_case cases[] = {
        {"double twice", [] { modex_set_double_buffer(240); }, [] { modex_set_double_buffer(100); }},
        {"triple after double", [] { modex_set_double_buffer(240); }, [] { modex_set_triple_buffer(100); }},
        {"triple twice", [] { modex_set_triple_buffer(240); }, [] { modex_set_triple_buffer(100); }},
    };
    for (const refusal_case& c : cases) {
        // Setting the mode again has to drop the layout left by the previous turn, or first()
        // would itself be refused.
        modex_set_mode(1, 320);
        c.first();
        // The flip moves the visible page away from index 0, so a refused call that still reset
        // the page order would show up in the comparison.
        modex_page_flip(0, 0);
        modex_state_record before = modex_state;
        // Tracing is switched on after the setup, since it is the refused call that must not touch
        // the ports.
        vga_trace(true);
        c.second();
        EXPECT_TRUE(vga_trace_take().empty()) << c.name;
        EXPECT_EQ(modex_state.error, 1) << c.name;
        // The error code is the one field allowed to change, so it is patched into the snapshot
        // before the whole records are compared.
        before.error = 1;
        EXPECT_TRUE(before == modex_state) << c.name;
    }
}

struct shown {
    int start, pel;
};

// Joins the high byte of the start address (0Ch) with the low byte (0Dh); 4Bh and 00h give 19200.
// Reading the registers checks what the adapter received, independently of the module's own
// record.
shown shown_now() { return {vga_crtc_reg(0x0C) << 8 | vga_crtc_reg(0x0D), vga_attr_reg(0x13)}; }

TEST_F(Pages, FlipsCycleThroughThePages) {
    struct flip_step {
        int start, hidden, visible_index;
    };
    struct flip_case {
        const char* name;
        bool triple;
        std::vector<flip_step> steps;
    };
    // After each flip the hidden page is the one the next flip will show. With three pages,
    // showing index 1 hides 38400, showing index 2 hides 0, and the fourth step repeats the first
    // to prove that the cycle closes.
    const flip_case cases[] = {
        {"double", false, {{19200, 0, 1}, {0, 19200, 0}, {19200, 0, 1}}},
        {"triple", true, {{19200, 38400, 1}, {38400, 0, 2}, {0, 19200, 0}, {19200, 38400, 1}}},
    };
    for (const flip_case& c : cases) {
        modex_set_mode(1, 320);
        c.triple ? modex_set_triple_buffer(240) : modex_set_double_buffer(240);
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            modex_page_flip(0, 0);
            const shown now = shown_now();
            EXPECT_EQ(now.start, c.steps[i].start) << c.name << " flip " << i + 1 << ": Start Address";
            EXPECT_EQ(now.pel, 0) << c.name << " flip " << i + 1 << ": PEL panning";
            EXPECT_EQ(modex_state.visible_page, c.steps[i].start) << c.name << " flip " << i + 1;
            EXPECT_EQ(modex_state.hidden_page, c.steps[i].hidden) << c.name << " flip " << i + 1;
            EXPECT_EQ(modex_state.visible_index, c.steps[i].visible_index) << c.name << " flip " << i + 1;
        }
    }
}

struct scroll_case {
    const char* name;
    int buffering;  // 0 none, 2 double, 3 triple
    bool flip;      // a flip, else a set-start
    std::int16_t x, y;
    // One address covers four pixels, so start_column is x / 4 and the remainder goes to panning,
    // which counts in steps of two: x = 7 gives column 1 and pel 6.
    int start, pel, start_column;
    int scroll_x, scroll_y;  // as left in the record (a set-start keeps the flip's 9, 9)
};

void PrintTo(const scroll_case& c, std::ostream* os) { *os << c.name; }

class Scrolling : public Machine, public testing::WithParamInterface<scroll_case> {};

TEST_P(Scrolling, WritesStartAddressAndPanning) {
    const scroll_case& c = GetParam();
    modex_set_mode(1, 320);
    if (c.buffering == 2) {
        modex_set_double_buffer(240);
    } else if (c.buffering == 3) {
        modex_set_triple_buffer(240);
    }
    if (c.buffering != 0 && !c.flip) {
        // Starting from page 1 proves that a set-start adds the shown page's offset, which would
        // be invisible at page 0. The 9, 9 differs from the scroll of every set-start case, so a
        // scroll_x or scroll_y overwritten by the call is noticed.
        modex_page_flip(9, 9);  // now showing page 1 at 19200
    }
    // Both calls have to clear an earlier error, so one is planted here.
    modex_state.error = 1;
    c.flip ? modex_page_flip(c.x, c.y) : modex_set_start_address(c.x, c.y);
    const shown now = shown_now();
    EXPECT_EQ(now.start, c.start) << "Start Address (CRTC 0Ch/0Dh)";
    EXPECT_EQ(now.pel, c.pel) << "Attribute 13h (Horizontal PEL Panning)";
    EXPECT_EQ(modex_state.start_column, c.start_column);
    EXPECT_EQ(modex_state.scroll_x, c.scroll_x);
    EXPECT_EQ(modex_state.scroll_y, c.scroll_y);
    EXPECT_EQ(modex_state.error, 0);
}

// The start is page offset + y * 80 + x / 4. A flip to 5, 3 shows page 1 at 19200 + 240 + 1 =
// 19441, with pel (5 % 4) * 2 = 2. In start_wraps, 19200 + 56000 = 75200 wraps to 9664.
INSTANTIATE_TEST_SUITE_P(Mode1, Scrolling,
                         testing::Values(
                             //          name                 buf flip    x   y   start  pel col  sx  sy
                             scroll_case{"flip_to_x5_y3", 2, true, 5, 3, 19441, 2, 1, 5, 3},
                             scroll_case{"flip_pan_1", 2, true, 1, 0, 19200, 2, 0, 1, 0},
                             scroll_case{"flip_pan_2", 2, true, 2, 0, 19200, 4, 0, 2, 0},
                             scroll_case{"flip_pan_3", 2, true, 7, 1, 19281, 6, 1, 7, 1},
                             scroll_case{"flip_triple", 3, true, 4, 2, 19361, 0, 1, 4, 2},
                             // Without pages nothing rotates: page_offset 0 scrolls, scroll_x and y stay.
                             scroll_case{"flip_unbuffered", 0, true, 8, 2, 162, 0, 2, 0, 0},
                             // Set-start scrolls the shown page and keeps the flip's scroll.
                             scroll_case{"start_double", 2, false, 3, 10, 20000, 6, 0, 9, 9},
                             scroll_case{"start_triple", 3, false, 12, 1, 19283, 0, 3, 9, 9},
                             scroll_case{"start_unbuffered", 0, false, 6, 100, 8001, 4, 1, 0, 0},
                             // Offsets wrap at 64 KiB: row 700 of page 1 lies past the window's end.
                             scroll_case{"start_wraps", 2, false, 0, 700, (19200 + 700 * 80) % 65536, 0, 0, 9, 9}),
                         test_support::case_name());

// The start address halves are written together while the display is
// active, with interrupts masked; the panning while the retrace is under way,
// with interrupts masked again, through the index with the display kept on.
TEST_F(Pages, DisplayStartWritesEachGroupAtItsMoment) {
    modex_set_mode(1, 320);
    vga_trace(true);
    write_display_start(0x1234, 6);
    const std::vector<vga_port_op> trace = vga_trace_take();

    // A word written to 3D4h carries the register index in its low byte and the data in its high
    // byte, so 340Dh puts 34h into register 0Dh. Port 3C0h takes index and data in turn: 33h is
    // index 13h plus bit 5, which keeps the display on, and 06h is the panning value.
    const std::vector<vga_port_op> expected = {irq_off(), out16(0x3D4, 0x340D), out16(0x3D4, 0x120C), irq_on(),
                                               irq_off(), out8(0x3C0, 0x33),    out8(0x3C0, 0x06),    irq_on()};
    EXPECT_EQ(describe(programming(trace)), describe(expected));

    // The status read just before each group tells the beam's state then.
    std::uint8_t status = 0xFF;
    // Counts the masked groups: 0 is the start address, 1 the panning. The initial status of FFh
    // has bit 0 set, so a first group with no status read before it fails.
    int group = 0;
    for (const vga_port_op& op : trace) {
        // Remembers the latest read of Input Status 1, where bit 0 means the display is disabled
        // and bit 3 that the vertical retrace is under way.
        if (op.kind == vga_port_op::in8 && op.port == 0x3DA) {
            status = static_cast<std::uint8_t>(op.value);
        } else if (op.kind == vga_port_op::irq_off) {
            if (group == 0) {
                EXPECT_EQ(status & 0x01, 0) << "start address written with the display disabled";
            } else {
                EXPECT_EQ(status & 0x08, 0x08) << "panning written outside the vertical retrace";
            }
            ++group;
        }
    }
    // Without this count, a trace holding no masked group would pass the loop with nothing
    // checked.
    EXPECT_EQ(group, 2);
    EXPECT_TRUE(vga_interrupts_enabled());
    EXPECT_EQ(vga_attr_reg(0x13), 6);
}

}  // namespace
}  // namespace modex_test
