// Lines: the pixels each path draws, the Map Mask writes that carry them,
// Bresenham's properties over many lines, and lines cut to the page.
#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <sstream>

#include "tests/modex/support.h"
#include "tests/support/case_name.h"

namespace modex_test {
namespace {

using Lines = Machine;

using pixel = std::pair<int, int>;  // (x, y)

constexpr std::uint16_t page_1 = 19200;
constexpr int bpl = 80;

// Mode 1 at 320 with two pages of 240 rows; lines go to page 1, so an offset
// that forgets the page or leaves it shows in page 0 or past page 1.
void two_pages() {
    modex_set_mode(1, 320);
    modex_set_double_buffer(240);
}

// The pixels of page 1 that hold `colour`; any other change in the window
// (or, for lines known to stay near the page's top, in the bytes from
// `first` to `last`) is reported in `stray`.
std::set<pixel> drawn(std::uint8_t colour, std::string& stray, std::uint32_t first = 0, std::uint32_t last = 65535) {
    std::set<pixel> pixels;
    for (int p = 0; p < 4; ++p) {
        for (std::uint32_t offset = first; offset <= last; ++offset) {
            const std::uint8_t v = vga_plane_byte(p, static_cast<std::uint16_t>(offset));
            if (v == 0) {
                continue;
            }
            const int relative = static_cast<int>(offset) - page_1;
            if (v != colour || relative < 0 || relative >= 240 * bpl) {
                std::ostringstream s;
                s << "plane " << p << " offset " << offset << " holds " << int(v);
                stray = s.str();
                continue;
            }
            pixels.insert({(relative % bpl) * 4 + p, relative / bpl});
        }
    }
    return pixels;
}

std::string describe(const std::set<pixel>& pixels) {
    std::ostringstream s;
    for (const auto& [x, y] : pixels) {
        s << "(" << x << "," << y << ") ";
    }
    return s.str();
}

std::string describe_masks(const std::vector<std::uint8_t>& masks) {
    std::ostringstream s;
    s << std::hex << std::uppercase;
    for (const std::uint8_t m : masks) {
        s << int(m) << " ";
    }
    return s.str();
}

struct line_case {
    const char* name;
    std::int16_t x1, y1, x2, y2;
    std::vector<pixel> pixels;
    std::vector<std::uint8_t> masks;  // planes enabled by each Map Mask write, in order
};

void PrintTo(const line_case& c, std::ostream* os) { *os << c.name; }

class Line : public Machine, public testing::WithParamInterface<line_case> {};

TEST_P(Line, DrawsItsPixelsWithTheExpectedMapMaskWrites) {
    const line_case& c = GetParam();
    two_pages();
    vga_trace(true);
    modex_line(c.x1, c.y1, c.x2, c.y2, 0x0B27, page_1);  // only the low byte is the colour
    const std::vector<vga_port_op> ops = vga_trace_take();
    std::string stray;
    const std::set<pixel> pixels = drawn(0x27, stray);
    EXPECT_EQ(stray, "");
    EXPECT_EQ(describe(pixels), describe(std::set<pixel>(c.pixels.begin(), c.pixels.end())));
    EXPECT_EQ(describe_masks(map_masks(ops)), describe_masks(c.masks));
    for (const vga_port_op& op : ops) {
        EXPECT_FALSE(op.kind == vga_port_op::irq_off || (op.kind == vga_port_op::in8 && op.port == 0x3DA))
            << "a line neither masks interrupts nor waits for the display: " << modex_test::describe(op);
    }
}

std::vector<pixel> column(int x, int top, int bottom) {
    std::vector<pixel> p;
    for (int y = top; y <= bottom; ++y) p.push_back({x, y});
    return p;
}
std::vector<pixel> row(int y, int left, int right) {
    std::vector<pixel> p;
    for (int x = left; x <= right; ++x) p.push_back({x, y});
    return p;
}

std::vector<pixel> diagonal(int n) {
    std::vector<pixel> p;
    p.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) p.push_back({i, i});
    return p;
}
std::vector<std::uint8_t> cycling_masks(int n) {
    std::vector<std::uint8_t> m;
    m.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) m.push_back(static_cast<std::uint8_t>(1 << (i % 4)));
    return m;
}

INSTANTIATE_TEST_SUITE_P(
    Paths, Line,
    testing::Values(
        line_case{"point", 5, 5, 5, 5, {{5, 5}}, {0x02}},
        line_case{"vertical_upwards", 3, 10, 3, 2, column(3, 2, 10), {0x08}},
        line_case{"horizontal_in_one_byte", 4, 0, 7, 0, row(0, 4, 7), {0x0F}},
        line_case{"horizontal_two_planes", 5, 7, 6, 7, row(7, 5, 6), {0x06}},
        line_case{"horizontal_two_bytes", 3, 0, 4, 0, row(0, 3, 4), {0x08, 0x0F, 0x01}},
        line_case{"horizontal_three_bytes", 2, 5, 9, 5, row(5, 2, 9), {0x0C, 0x0F, 0x03}},
        line_case{"horizontal_leftwards", 9, 5, 2, 5, row(5, 2, 9), {0x0C, 0x0F, 0x03}},
        line_case{"horizontal_full_row", 0, 0, 319, 0, row(0, 0, 319), {0x0F, 0x0F, 0x0F}},
        line_case{"shallow", 0, 0, 2, 1, {{0, 0}, {1, 1}, {2, 1}}, {0x01, 0x06}},
        line_case{"shallow_reversed", 2, 1, 0, 0, {{0, 0}, {1, 1}, {2, 1}}, {0x01, 0x06}},
        line_case{"climbing", 0, 1, 2, 0, {{0, 1}, {1, 0}, {2, 0}}, {0x01, 0x06}},
        line_case{"steep", 0, 0, 1, 2, {{0, 0}, {1, 1}, {1, 2}}, {0x01, 0x02, 0x02}},
        line_case{"runs_across_bytes",
                  0,
                  0,
                  10,
                  3,
                  {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}, {5, 2}, {6, 2}, {7, 2}, {8, 2}, {9, 3}, {10, 3}},
                  {0x03, 0x0C, 0x01, 0x0E, 0x01, 0x06}},
        line_case{"diagonal",
                  0,
                  0,
                  10,
                  10,
                  {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 8}, {9, 9}, {10, 10}},
                  {1, 2, 4, 8, 1, 2, 4, 8, 1, 2, 4}},
        line_case{"steep_long",
                  0,
                  0,
                  3,
                  10,
                  {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {1, 4}, {2, 5}, {2, 6}, {2, 7}, {2, 8}, {3, 9}, {3, 10}},
                  {1, 1, 2, 2, 2, 4, 4, 4, 4, 8, 8}},
        line_case{
            "steep_climbing_across_a_byte", 3, 4, 4, 0, {{3, 4}, {3, 3}, {4, 2}, {4, 1}, {4, 0}}, {8, 8, 1, 1, 1}},
        // The player's edge lines for a 256x200 animation.
        line_case{"right_edge", 255, 0, 255, 199, column(255, 0, 199), {0x08}},
        line_case{"bottom_edge", 0, 199, 255, 199, row(199, 0, 255), {0x0F, 0x0F, 0x0F}}),
    test_support::case_name());

// Lines with an endpoint outside the page: the part inside is drawn,
// nothing outside it.
INSTANTIATE_TEST_SUITE_P(
    CutToThePage, Line,
    testing::Values(line_case{"vertical_above", 5, -3, 5, 3, column(5, 0, 3), {0x02}},
                    line_case{"vertical_below", 6, 230, 6, 300, column(6, 230, 239), {0x04}},
                    line_case{"vertical_beside", 320, 0, 320, 10, {}, {}},
                    line_case{"horizontal_left", -10, 5, 10, 5, row(5, 0, 10), {0x0F, 0x0F, 0x07}},
                    line_case{"horizontal_right", 318, 0, 330, 0, row(0, 318, 319), {0x0C}},
                    line_case{"horizontal_one_pixel_in", 319, 4, 400, 4, {{319, 4}}, {0x08}},
                    line_case{"horizontal_below", 0, 240, 319, 240, {}, {}},
                    // Differences beyond 16 bits: the diagonal through the page's corner.
                    line_case{"far_apart", -30000, -30000, 30000, 30000, diagonal(240), cycling_masks(240)},
                    line_case{"general_through_the_corner", -2, -2, 2, 2, {{0, 0}, {1, 1}, {2, 2}}, {1, 2, 4}},
                    line_case{"general_outside", -5, 10, -1, 20, {}, {}}),
    test_support::case_name());

// A cut line is checked pixel for pixel against the same line moved into
// the page, since Bresenham's decisions depend only on the endpoints'
// differences.
TEST_F(Lines, ACutLineDrawsTheInsidePartOfTheWholeLine) {
    const struct {
        int x1, y1, x2, y2, dx, dy;  // the line, and a shift that brings it inside the page
    } cases[] = {
        {-7, 3, 20, 11, 10, 0}, {300, 100, 340, 90, -30, 0}, {50, -20, 60, 30, 0, 25}, {-3, 200, 5, 260, 5, -30}};
    for (const auto& c : cases) {
        two_pages();
        modex_line(static_cast<std::int16_t>(c.x1 + c.dx), static_cast<std::int16_t>(c.y1 + c.dy),
                   static_cast<std::int16_t>(c.x2 + c.dx), static_cast<std::int16_t>(c.y2 + c.dy), 1, page_1);
        std::string stray;
        std::set<pixel> expected;
        for (const auto& [x, y] : drawn(1, stray)) {
            const int ox = x - c.dx, oy = y - c.dy;
            if (ox >= 0 && ox < 320 && oy >= 0 && oy < 240) {
                expected.insert({ox, oy});
            }
        }
        two_pages();
        modex_line(static_cast<std::int16_t>(c.x1), static_cast<std::int16_t>(c.y1), static_cast<std::int16_t>(c.x2),
                   static_cast<std::int16_t>(c.y2), 1, page_1);
        const std::set<pixel> seen = drawn(1, stray);
        EXPECT_EQ(stray, "") << "line (" << c.x1 << "," << c.y1 << ")-(" << c.x2 << "," << c.y2 << ")";
        EXPECT_EQ(describe(seen), describe(expected))
            << "line (" << c.x1 << "," << c.y1 << ")-(" << c.x2 << "," << c.y2 << ")";
    }
}

// Over many lines inside the page: one pixel per step of the major
// coordinate, both endpoints drawn, each pixel at most half a pixel from the
// ideal line, the same pixels whichever endpoint comes first, and in the
// x-major loop no more stores than (row, byte column) pairs.
TEST_F(Lines, LinesKeepBresenhamsProperties) {
    // The lines lie in the page's top-left 48x48 pixels: look at 16 rows
    // before and after them.
    const std::uint32_t near_first = page_1 - 16 * bpl, near_last = page_1 + 64 * bpl;
    const auto clear_near = [&] {
        vga_out16(0x3C4, 0x0F02);
        for (std::uint32_t offset = near_first; offset <= near_last; ++offset) {
            vga_window_write8(static_cast<std::uint16_t>(offset), 0);
        }
    };
    two_pages();
    std::mt19937 random(1234);
    std::uniform_int_distribution<int> coordinate(0, 47);
    for (int i = 0; i < 60; ++i) {
        const int x1 = coordinate(random), y1 = coordinate(random);
        const int x2 = coordinate(random), y2 = coordinate(random);
        std::ostringstream name;
        name << "line (" << x1 << "," << y1 << ")-(" << x2 << "," << y2 << ")";

        clear_near();
        vga_trace(true);
        modex_line(static_cast<std::int16_t>(x1), static_cast<std::int16_t>(y1), static_cast<std::int16_t>(x2),
                   static_cast<std::int16_t>(y2), 1, page_1);
        const std::size_t mask_writes = map_masks(vga_trace_take()).size();
        std::string stray;
        const std::set<pixel> forward = drawn(1, stray, near_first, near_last);
        ASSERT_EQ(stray, "") << name.str();

        const int dx = std::abs(x2 - x1), dy = std::abs(y2 - y1);
        const bool x_major = dx >= dy;
        ASSERT_EQ(forward.size(), static_cast<std::size_t>(std::max(dx, dy) + 1)) << name.str();
        EXPECT_TRUE(forward.count({x1, y1}) && forward.count({x2, y2})) << name.str() << ": an endpoint is missing";
        std::set<int> majors;
        std::set<std::pair<int, int>> byte_columns;
        for (const auto& [x, y] : forward) {
            majors.insert(x_major ? x : y);
            byte_columns.insert({y, x / 4});
            if (dx != 0 || dy != 0) {
                // Distance along the minor axis from the ideal line.
                const double off = x_major ? std::abs(y1 + (y2 - y1) * double(x - x1) / (x2 - x1) - y)
                                           : std::abs(x1 + (x2 - x1) * double(y - y1) / (y2 - y1) - x);
                EXPECT_LE(off, 0.5 + 1e-9) << name.str() << ": pixel (" << x << "," << y << ")";
            }
        }
        EXPECT_EQ(majors.size(), forward.size()) << name.str() << ": two pixels on one major step";
        if (x_major && dy != 0) {
            EXPECT_LE(mask_writes, byte_columns.size()) << name.str() << ": runs were not merged";
        }

        clear_near();
        modex_line(static_cast<std::int16_t>(x2), static_cast<std::int16_t>(y2), static_cast<std::int16_t>(x1),
                   static_cast<std::int16_t>(y1), 1, page_1);
        EXPECT_EQ(describe(drawn(1, stray, near_first, near_last)), describe(forward))
            << name.str() << " drawn the other way round";
    }
}

}  // namespace
}  // namespace modex_test
