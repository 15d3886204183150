// The window host's pure parts: where the picture goes in a window, the
// window's first size, the stretch and the changes drawn again, and what
// each key press types on a PC.
#include <SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "host/window.h"
#include "host/window_keys.h"
#include "host/window_stretch.h"

namespace {

// Failure messages use this form, in the same x, y, w, h order as the braces in the tables, so a
// wrong result can be compared with its row by eye.
std::string show(const window_rect& r) {
    return "{" + std::to_string(r.x) + ", " + std::to_string(r.y) + ", " + std::to_string(r.w) + ", " +
           std::to_string(r.h) + "}";
}

// The key's count decides the form: no codes, one character code, or two codes. Two codes print as
// a fixed 0 followed by the scan code held in code[1], so that form suits keys of the extended
// kind.
std::string show(const pc_key& k) {
    if (k.count == 0) return "no key";
    if (k.count == 1) return "code " + std::to_string(k.code[0]);
    return "0, scan " + std::to_string(k.code[1]);
}

// The expected picture is the largest 4:3 one that fits, with the remaining space halved to give x
// or y. All divisions round down: 320x1000 gives a height of 320 * 3 / 4 = 240 and y = (1000 -
// 240) / 2 = 380.
TEST(WindowLetterbox, KeepsFourByThreeCentredInAnyWindow) {
    struct row {
        int out_w, out_h;
        window_rect want;
    };
    // Rounding shows in the smallest windows. For 3x1000 the height is 9 / 4 = 2 and y is 998 / 2
    // = 499; for 1x1 the height is 3 / 4 = 0, yet the width stays 1. A side of zero or less must
    // give the all-zero rectangle, not a negative size.
    const row rows[] = {
        {640, 480, {0, 0, 640, 480}},  // exactly 4:3
        {960, 720, {0, 0, 960, 720}},
        {800, 480, {80, 0, 640, 480}},  // wide: bars left and right
        {1920, 1080, {240, 0, 1440, 1080}},
        {1366, 768, {171, 0, 1024, 768}},  // odd margin: the extra pixel on the right
        {640, 600, {0, 60, 640, 480}},     // tall: bars above and below
        {320, 1000, {0, 380, 320, 240}},
        {641, 480, {0, 0, 640, 480}},  // a pixel too wide to matter
        {3, 1000, {0, 499, 3, 2}},
        {1, 1, {0, 0, 1, 0}},    // too small to show anything but a line
        {0, 480, {0, 0, 0, 0}},  // minimised
        {640, -1, {0, 0, 0, 0}},
    };
    for (const row& r : rows) {
        const window_rect got = window_letterbox(r.out_w, r.out_h);
        EXPECT_EQ(got, r.want) << "window " << r.out_w << "x" << r.out_h << ": picture at " << show(got)
                               << ", expected " << show(r.want);
    }
}

// Both sides fit in a 32-bit int, but three or four times either of them does not, so the 4:3
// arithmetic has to be done in a wider type. Only the bounds are checked here, not the exact
// rectangle.
TEST(WindowLetterbox, NeverLeavesTheWindowForHugeSizes) {
    const window_rect r = window_letterbox(2000000000, 1999999999);
    EXPECT_GE(r.x, 0);
    EXPECT_GE(r.y, 0);
    // The sum is widened before adding, so that a wrong x or w shows up as a failed comparison
    // instead of overflowing in the test itself.
    EXPECT_LE(static_cast<long long>(r.x) + r.w, 2000000000LL) << show(r);
    EXPECT_LE(static_cast<long long>(r.y) + r.h, 1999999999LL) << show(r);
}

// The scale is the smaller of w / 320 and h / 240, both rounded down, and at least 1. For
// 1904x1032 these are 5 and 4, so 4; for 1264x976 they are 3 and 4, so here the width decides.
TEST(WindowStartScale, LargestWholeMultipleOf320x240ThatFits) {
    struct row {
        int w, h, scale;
    };
    const row rows[] = {
        {1904, 1032, 4},                                // a 1920x1080 desktop less the frame
        {1350, 720, 3},                                 // 1366x768
        {1264, 976, 3},                                 // 1280x1024: width 1280 would not leave room for the frame
        {784, 552, 2},                                  // 800x600
        {640, 480, 2},   {639, 480, 1}, {100, 100, 1},  // smaller than 1x still opens at 1x
        {0, 0, 1},
    };
    for (const row& r : rows) {
        EXPECT_EQ(window_start_scale(r.w, r.h), r.scale) << "usable area " << r.w << "x" << r.h;
    }
}

// Expected values come in three kinds: one character code, a zero followed by a scan code
// (extended), or nothing. Modifiers choose between them: Ctrl with a letter gives its place in the
// alphabet (z is 26), Alt gives a scan code, and Caps Lock with Shift cancel out to a small
// letter.
TEST(WindowKeys, PressesTypeWhatAPcKeyboardTypes) {
    struct row {
        const char* what;
        SDL_Keycode sym;
        Uint16 mod;
        pc_key want;
    };
    // This is the empty modifier mask passed in. It is not the same thing as pc_key::none() in the
    // last column, which is the result for a press that types nothing.
    const Uint16 none = KMOD_NONE;
    // Some codes do not follow from their neighbours, so a formula needs care. F1 to F10 run from
    // 0x3B to 0x44, but F11 jumps to 0x85. Alt-0 comes after Alt-9, not before Alt-1: 0x78 + 9 =
    // 0x81.
    const row rows[] = {
        {"a", SDLK_a, none, pc_key::ascii('a')},
        {"Shift-a", SDLK_a, KMOD_LSHIFT, pc_key::ascii('A')},
        {"Caps Lock a", SDLK_a, KMOD_CAPS, pc_key::ascii('A')},
        {"Caps Lock Shift-a", SDLK_a, KMOD_CAPS | KMOD_RSHIFT, pc_key::ascii('a')},
        {"Ctrl-a", SDLK_a, KMOD_LCTRL, pc_key::ascii(1)},
        {"Ctrl-z", SDLK_z, KMOD_RCTRL, pc_key::ascii(26)},
        {"Ctrl-[", SDLK_LEFTBRACKET, KMOD_LCTRL, pc_key::ascii(27)},
        {"Ctrl-1 types nothing", SDLK_1, KMOD_LCTRL, pc_key::none()},
        {"Alt-a", SDLK_a, KMOD_LALT, pc_key::extended(0x1E)},
        {"Alt-x", SDLK_x, KMOD_LALT, pc_key::extended(0x2D)},
        {"Alt-1", SDLK_1, KMOD_LALT, pc_key::extended(0x78)},
        {"Alt-0", SDLK_0, KMOD_LALT, pc_key::extended(0x81)},
        {"AltGr-q is not Alt", SDLK_q, KMOD_RALT | KMOD_MODE, pc_key::ascii('q')},
        {"Shift-1", SDLK_1, KMOD_LSHIFT, pc_key::ascii('!')},
        {"Shift-/", SDLK_SLASH, KMOD_LSHIFT, pc_key::ascii('?')},
        {"Shift-'", SDLK_QUOTE, KMOD_RSHIFT, pc_key::ascii('"')},
        {"Space", SDLK_SPACE, none, pc_key::ascii(' ')},
        {"Enter", SDLK_RETURN, none, pc_key::ascii(13)},
        {"keypad Enter", SDLK_KP_ENTER, none, pc_key::ascii(13)},
        {"Ctrl-Enter", SDLK_RETURN, KMOD_LCTRL, pc_key::ascii(10)},
        {"Esc", SDLK_ESCAPE, none, pc_key::ascii(27)},
        {"Backspace", SDLK_BACKSPACE, none, pc_key::ascii(8)},
        {"Tab", SDLK_TAB, none, pc_key::ascii(9)},
        {"Shift-Tab", SDLK_TAB, KMOD_LSHIFT, pc_key::extended(0x0F)},
        {"Up", SDLK_UP, none, pc_key::extended(0x48)},
        {"Down", SDLK_DOWN, none, pc_key::extended(0x50)},
        {"Left", SDLK_LEFT, none, pc_key::extended(0x4B)},
        {"Right", SDLK_RIGHT, none, pc_key::extended(0x4D)},
        {"Ctrl-Left", SDLK_LEFT, KMOD_LCTRL, pc_key::extended(0x73)},
        {"Home", SDLK_HOME, none, pc_key::extended(0x47)},
        {"End", SDLK_END, none, pc_key::extended(0x4F)},
        {"Page Up", SDLK_PAGEUP, none, pc_key::extended(0x49)},
        {"Ctrl-Page Up", SDLK_PAGEUP, KMOD_LCTRL, pc_key::extended(0x84)},
        {"Page Down", SDLK_PAGEDOWN, none, pc_key::extended(0x51)},
        {"Insert", SDLK_INSERT, none, pc_key::extended(0x52)},
        {"Delete", SDLK_DELETE, none, pc_key::extended(0x53)},
        {"F1", SDLK_F1, none, pc_key::extended(0x3B)},
        {"F10", SDLK_F10, none, pc_key::extended(0x44)},
        {"F11", SDLK_F11, none, pc_key::extended(0x85)},
        {"F12", SDLK_F12, none, pc_key::extended(0x86)},
        {"Shift-F1", SDLK_F1, KMOD_LSHIFT, pc_key::extended(0x54)},
        {"Ctrl-F10", SDLK_F10, KMOD_LCTRL, pc_key::extended(0x67)},
        {"Alt-F4", SDLK_F4, KMOD_LALT, pc_key::extended(0x6B)},
        {"Shift-F12", SDLK_F12, KMOD_LSHIFT, pc_key::extended(0x88)},
        {"keypad 8 with Num Lock", SDLK_KP_8, KMOD_NUM, pc_key::ascii('8')},
        {"keypad 8 without", SDLK_KP_8, none, pc_key::extended(0x48)},
        {"keypad 5 without Num Lock", SDLK_KP_5, none, pc_key::none()},
        {"keypad . without Num Lock", SDLK_KP_PERIOD, none, pc_key::extended(0x53)},
        {"keypad *", SDLK_KP_MULTIPLY, none, pc_key::ascii('*')},
        {"a letter of another layout", 0xE9, none, pc_key::ascii('?')},
        {"Shift alone", SDLK_LSHIFT, KMOD_LSHIFT, pc_key::none()},
        {"Ctrl alone", SDLK_RCTRL, KMOD_RCTRL, pc_key::none()},
        {"Alt alone", SDLK_LALT, KMOD_LALT, pc_key::none()},
        {"Caps Lock", SDLK_CAPSLOCK, none, pc_key::none()},
        {"Num Lock", SDLK_NUMLOCKCLEAR, none, pc_key::none()},
        {"the Windows key", SDLK_LGUI, KMOD_LGUI, pc_key::none()},
        {"a volume key", SDLK_VOLUMEUP, none, pc_key::none()},
    };
    for (const row& r : rows) {
        // The function gets only the key and the modifier mask, so Num Lock and Caps Lock count
        // through their bits in mod; pressing either key by itself has to type nothing.
        const pc_key got = window_pc_key(r.sym, r.mod);
        EXPECT_EQ(got, r.want) << r.what << ": " << show(got) << ", expected " << show(r.want);
    }
}

// A picture of the given size whose every pixel has its own colour, as far
// as 256 indices go, and colours that differ from their index.
struct test_picture {
    int w, h;
    // One palette index per pixel, row after row with no padding, so pixel (x, y) is at y * w + x.
    std::vector<std::uint8_t> index;
    std::array<std::uint32_t, 256> colours{};
    test_picture(int width, int height) : w(width), h(height), index(static_cast<std::size_t>(width) * height) {
        // The cast keeps the value modulo 256: pixel 3 gets 111 + 1 = 112 and pixel 7 gets 261 -
        // 256 = 5. Neighbours in a row differ by 37 or 38, so a stretch that slips by one pixel
        // picks a visibly wrong colour.
        for (std::size_t i = 0; i < index.size(); ++i) index[i] = static_cast<std::uint8_t>(i * 37 + i / 3);
        // Index 0 becomes 0x405060 and index 1 becomes 0x415263. The colours are all different,
        // and the largest, 0x141515D, stays far below the guard value used in the stretch test.
        for (std::size_t c = 0; c < colours.size(); ++c)
            colours[c] = static_cast<std::uint32_t>(0x010203 * c + 0x405060);
    }
    // The pointers lead into this object's own arrays, so the test_picture has to outlive any use
    // of them.
    window_picture picture() const { return {index.data(), colours.data(), w, h}; }
    // There is no bounds check: x and y must lie in the picture. The stretch test calls this only
    // after finding that the source pixel is in the part and the output pixel is not a guard.
    std::uint32_t at(int x, int y) const { return colours[index[static_cast<std::size_t>(y) * w + x]]; }
};

// The right and bottom edges are excluded, so a rectangle with no width or no height contains no
// pixel.
bool inside(const window_rect& r, int x, int y) { return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h; }

TEST(WindowStretch, NearestPixelsOfThePartAndNothingElse) {
    struct row {
        int w, h, out_w, out_h;
    };
    // The last three rows enlarge twice, three times and four times. Their widths 6, 5 and 7 leave
    // 2, 1 and 3 pixels after a group of four, so both the groups and the remainder are exercised.
    const row rows[] = {
        {320, 240, 640, 480},                         // whole multiples
        {320, 200, 960, 720},                         // rows of unequal height (3.6 each)
        {320, 240, 533, 400},                         // a resized window
        {4, 3, 4, 3},                                 // one to one
        {5, 7, 2, 3},                                 // smaller than the picture
        {1, 1, 9, 5},         {320, 240, 1280, 960},  // four times
        {6, 2, 12, 4},                                // twice, three times and four times with a few pixels
        {5, 7, 15, 21},                               // left after the groups of four
        {7, 3, 28, 12},
    };
    for (const row& r : rows) {
        const test_picture pic(r.w, r.h);
        const window_rect whole{0, 0, r.w, r.h};
        // For the 1x1 picture the last pixel is also the whole picture, and the middle part has a
        // height of 1 / 2 = 0, so it is one more empty part.
        const window_rect parts[] = {
            whole,
            {r.w / 3, r.h / 4, r.w / 2 + 1, r.h / 2},  // in the middle
            {r.w - 1, r.h - 1, 1, 1},                  // the last pixel
            {-5, -5, r.w + 10, 3},                     // past the picture's edges: cut to it
            {1, 1, 0, 4},                              // empty
        };
        for (const window_rect& part : parts) {
            const std::string what = std::to_string(r.w) + "x" + std::to_string(r.h) + " to " +
                                     std::to_string(r.out_w) + "x" + std::to_string(r.out_h) + ", part " + show(part);
            // Every output row is followed by guard pixels that must stay as they are.
            const int pitch_px = r.out_w + 3;
            const std::uint32_t guard = 0xDEADBEEF;
            // The whole buffer starts as guard, not just the row ends, so output pixels outside
            // the part are also checked for being left alone.
            std::vector<std::uint32_t> out(static_cast<std::size_t>(pitch_px) * r.out_h, guard);
            // The whole picture goes through the call without a part, so both forms are tested.
            // The pitch is passed in bytes, hence the 4 per pixel, while the test's own indexing
            // counts pixels.
            const window_rect drawn = part == whole ? window_stretch(pic.picture(), out.data(), r.out_w, r.out_h,
                                                                     static_cast<std::ptrdiff_t>(pitch_px) * 4)
                                                    : window_stretch(pic.picture(), out.data(), r.out_w, r.out_h,
                                                                     static_cast<std::ptrdiff_t>(pitch_px) * 4, part);
            // The rectangle reported by drawing has to agree with the one window_stretched
            // computes without drawing.
            EXPECT_EQ(drawn, window_stretched(part, r.w, r.h, r.out_w, r.out_h)) << what;
            if (part == whole) {
                EXPECT_EQ(drawn, (window_rect{0, 0, r.out_w, r.out_h})) << what;
            }
            // At most five wrong pixels are reported for each part, since one mistake in the
            // stretch can spoil thousands.
            int wrong = 0;
            for (int y = 0; y < r.out_h && wrong < 5; ++y) {
                for (int x = 0; x < pitch_px && wrong < 5; ++x) {
                    const std::uint32_t got = out[static_cast<std::size_t>(y) * pitch_px + x];
                    // Multiplying before dividing gives the nearest source column. From 320 to 533
                    // wide, x = 2 gives 640 / 533 = 1 and x = 532 gives 319. The first guard
                    // column, x = 533, would give 320, outside the picture, which is why x is
                    // compared with out_w first.
                    const int sx = static_cast<int>(static_cast<long long>(x) * r.w / r.out_w);
                    const int sy = static_cast<int>(static_cast<long long>(y) * r.h / r.out_h);
                    // Drawn exactly where the nearest source pixel lies in the part.
                    const bool shows_part = x < r.out_w && inside(part, sx, sy);
                    const std::uint32_t want = shows_part ? pic.at(sx, sy) : guard;
                    // Two things must hold for each pixel: it has the right colour, and it lies in
                    // the returned rectangle exactly when it shows the part. A rectangle that is
                    // too large fails even if the pixels are right.
                    if (got != want || shows_part != inside(drawn, x, y)) {
                        ++wrong;
                        // The coordinates are written before std::hex, which stays in force for
                        // the numbers after it; moving them behind it would print them in
                        // hexadecimal.
                        ADD_FAILURE() << what << ": pixel (" << x << ", " << y << ") is " << std::hex << got
                                      << ", expected " << want << (x >= r.out_w ? " (a guard pixel past the row)" : "")
                                      << (shows_part != inside(drawn, x, y) ? " (outside the rectangle returned)" : "");
                    }
                }
            }
        }
    }
}

TEST(WindowStretch, PartsThatTileThePictureTileTheOutput) {
    // Drawn part by part (as changed rows are), the picture covers every
    // output pixel exactly once: no seam is left undrawn between two parts.
    struct row {
        int w, h, out_w, out_h;
    };
    // Enlarging by uneven factors and shrinking are both covered. From 200 rows to 720, source
    // rows 0 to 2 take output rows 0 to 10, and the next part must start at 11.
    const row rows[] = {{320, 200, 960, 720}, {320, 240, 533, 400}, {5, 7, 2, 3}, {7, 5, 100, 31}};
    for (const row& r : rows) {
        std::vector<int> covered(static_cast<std::size_t>(r.out_w) * r.out_h, 0);
        for (int y = 0; y < r.h; y += 3) {
            for (int x = 0; x < r.w; x += 7) {
                // Tiles at the right and bottom may reach past the picture: at width 320 the last
                // one starts at 315 and runs to 321. The result must be cut to the output, or the
                // counting below would write outside covered. When shrinking, a tile may get no
                // output pixel at all, as row 6 does from 5x7 to 2x3.
                const window_rect d = window_stretched({x, y, 7, 3}, r.w, r.h, r.out_w, r.out_h);
                for (int oy = d.y; oy < d.y + d.h; ++oy)
                    for (int ox = d.x; ox < d.x + d.w; ++ox) ++covered[static_cast<std::size_t>(oy) * r.out_w + ox];
            }
        }
        int wrong = 0;
        for (std::size_t i = 0; i < covered.size() && wrong < 5; ++i) {
            // A count of 0 is a seam between two parts and 2 or more is an overlap; both are
            // failures.
            if (covered[i] != 1) {
                ++wrong;
                ADD_FAILURE() << r.w << "x" << r.h << " to " << r.out_w << "x" << r.out_h << ": output pixel "
                              << i % r.out_w << ", " << i / r.out_w << " drawn " << covered[i] << " times";
            }
        }
    }
}

// The picture is cut into bands of band_rows rows from the top. Each band with a change gives one
// rectangle, tight around its changed pixels, and unchanged bands give none. With 4 rows to a
// band, pixels (7, 0) and (2, 3) share the first band: x runs from 2 to 7 and y from 0 to 3,
// giving {2, 0, 6, 4}.
TEST(WindowChanges, OneRectanglePerBandAroundWhatChanged) {
    constexpr int w = 10;
    constexpr int h = 9;
    struct row {
        const char* what;
        std::vector<std::pair<int, int>> changed;  // pixels (x, y) that differ
        int band_rows;
        std::vector<window_rect> want;
    };
    const std::vector<row> rows = {
        {"nothing changed", {}, 4, {}},
        {"one pixel", {{3, 2}}, 4, {{3, 2, 1, 1}}},
        {"the first and the last pixel", {{0, 0}, {9, 8}}, 4, {{0, 0, 1, 1}, {9, 8, 1, 1}}},
        {"two pixels of one band", {{7, 0}, {2, 3}}, 4, {{2, 0, 6, 4}}},
        {"two pixels of one row", {{1, 5}, {8, 5}}, 4, {{1, 5, 8, 1}}},
        {"a band taller than the picture", {{4, 1}, {5, 7}}, 50, {{4, 1, 2, 7}}},
        {"bands of one row", {{4, 1}, {5, 2}}, 1, {{4, 1, 1, 1}, {5, 2, 1, 1}}},
        {"a band of no rows counts as one", {{6, 6}}, 0, {{6, 6, 1, 1}}},
    };
    for (const row& r : rows) {
        // The two pictures differ only at the listed pixels; the values 5 and 6 matter only in
        // being different.
        std::vector<std::uint8_t> before(static_cast<std::size_t>(w) * h, 5);
        std::vector<std::uint8_t> after = before;
        for (const auto& [x, y] : r.changed) after[static_cast<std::size_t>(y) * w + x] = 6;
        const std::vector<window_rect> got = window_changes(before.data(), after.data(), w, h, r.band_rows);
        // This has to be an ASSERT, because the loop below indexes want by the size of got.
        // Rectangles are compared by position, so their order, top band first, is part of what is
        // tested.
        ASSERT_EQ(got.size(), r.want.size()) << r.what;
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i], r.want[i]) << r.what << ": rectangle " << i << " is " << show(got[i]);
    }
}

TEST(WindowHost, NoDisplayMeansNoWindow) {
    // Another host takes over; nothing is opened or waited for.
    // NOLINTBEGIN(concurrency-mt-unsafe): the test's own thread is the only one that touches the environment
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // The text is copied before unsetenv, after which the pointer from getenv may no longer lead
    // to it. The pointers are kept only to tell later whether each variable was set.
    const std::string saved_display = display != nullptr ? display : "";
    const std::string saved_wayland = wayland != nullptr ? wayland : "";
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    // EXPECT lets the test go on after a failure, so the environment is still restored for the
    // tests that follow.
    EXPECT_EQ(window_host::open("demo.flc"), nullptr);
    // A variable that was not set stays unset, instead of coming back as an empty string.
    if (display != nullptr) ::setenv("DISPLAY", saved_display.c_str(), 1);
    if (wayland != nullptr) ::setenv("WAYLAND_DISPLAY", saved_wayland.c_str(), 1);
    // NOLINTEND(concurrency-mt-unsafe)
}

}  // namespace
