// The window host's pure parts: where the picture goes in a window, the
// window's first size, and what each key press types on a PC.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/window.h"
#include "host/window_keys.h"
#include "host/window_stretch.h"

namespace {

std::string show(const window_rect& r) {
    return "{" + std::to_string(r.x) + ", " + std::to_string(r.y) + ", " + std::to_string(r.w) + ", " +
           std::to_string(r.h) + "}";
}

std::string show(const pc_key& k) {
    if (k.count == 0) return "no key";
    if (k.count == 1) return "code " + std::to_string(k.code[0]);
    return "0, scan " + std::to_string(k.code[1]);
}

TEST(WindowLetterbox, KeepsFourByThreeCentredInAnyWindow) {
    struct row {
        int out_w, out_h;
        window_rect want;
    };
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

TEST(WindowLetterbox, NeverLeavesTheWindowForHugeSizes) {
    const window_rect r = window_letterbox(2000000000, 1999999999);
    EXPECT_GE(r.x, 0);
    EXPECT_GE(r.y, 0);
    EXPECT_LE(static_cast<long long>(r.x) + r.w, 2000000000LL) << show(r);
    EXPECT_LE(static_cast<long long>(r.y) + r.h, 1999999999LL) << show(r);
}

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

TEST(WindowKeys, PressesTypeWhatAPcKeyboardTypes) {
    struct row {
        const char* what;
        SDL_Keycode sym;
        Uint16 mod;
        pc_key want;
    };
    const Uint16 none = KMOD_NONE;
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
        const pc_key got = window_pc_key(r.sym, r.mod);
        EXPECT_EQ(got, r.want) << r.what << ": " << show(got) << ", expected " << show(r.want);
    }
}

TEST(WindowStretch, NearestPixelsAndNothingOutsideTheRows) {
    struct row {
        int w, h, out_w, out_h;
    };
    const row rows[] = {
        {320, 240, 640, 480},  // whole multiples
        {320, 200, 960, 720},  // rows of unequal height (3.6 each)
        {320, 240, 533, 400},  // a resized window
        {4, 3, 4, 3},          // one to one
        {5, 7, 2, 3},          // smaller than the picture
        {1, 1, 9, 5},
    };
    for (const row& r : rows) {
        std::vector<std::uint8_t> rgb(static_cast<std::size_t>(r.w) * r.h * 3);
        for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i * 37 + i / 3);
        // Every output row is followed by guard pixels that must stay as they are.
        const int pitch_px = r.out_w + 3;
        const std::uint32_t guard = 0xDEADBEEF;
        std::vector<std::uint32_t> out(static_cast<std::size_t>(pitch_px) * r.out_h, guard);
        window_stretch(rgb.data(), r.w, r.h, out.data(), r.out_w, r.out_h, static_cast<std::ptrdiff_t>(pitch_px) * 4);
        int wrong = 0;
        for (int y = 0; y < r.out_h && wrong < 5; ++y) {
            for (int x = 0; x < pitch_px && wrong < 5; ++x) {
                const std::uint32_t got = out[static_cast<std::size_t>(y) * pitch_px + x];
                std::uint32_t want = guard;
                if (x < r.out_w) {
                    const int sx = static_cast<int>(static_cast<long long>(x) * r.w / r.out_w);
                    const int sy = static_cast<int>(static_cast<long long>(y) * r.h / r.out_h);
                    const std::uint8_t* p = &rgb[(static_cast<std::size_t>(sy) * r.w + sx) * 3];
                    want = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
                }
                if (got != want) {
                    ++wrong;
                    ADD_FAILURE() << r.w << "x" << r.h << " to " << r.out_w << "x" << r.out_h << ": pixel (" << x
                                  << ", " << y << ") is " << std::hex << got << ", expected " << want
                                  << (x >= r.out_w ? " (a guard pixel past the row)" : "");
                }
            }
        }
    }
}

TEST(WindowHost, NoDisplayMeansNoWindow) {
    // Another host takes over; nothing is opened or waited for.
    // NOLINTBEGIN(concurrency-mt-unsafe): the test's own thread is the only one that touches the environment
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const std::string saved_display = display != nullptr ? display : "";
    const std::string saved_wayland = wayland != nullptr ? wayland : "";
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    EXPECT_EQ(window_host::open("demo.flc"), nullptr);
    if (display != nullptr) ::setenv("DISPLAY", saved_display.c_str(), 1);
    if (wayland != nullptr) ::setenv("WAYLAND_DISPLAY", saved_wayland.c_str(), 1);
    // NOLINTEND(concurrency-mt-unsafe)
}

}  // namespace
