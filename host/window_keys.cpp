// SDL's key codes as PC keycaps and characters (see window_keys.h).

#include "host/window_keys.h"

#include <SDL.h>

#include <utility>

namespace {

// SDL's codes of the keys that type no printable character.
constexpr std::pair<SDL_Keycode, pc_keycap> sdl_keycaps[] = {
    {SDLK_RETURN, pc_keycap::enter},
    {SDLK_RETURN2, pc_keycap::enter},
    {SDLK_KP_ENTER, pc_keycap::keypad_enter},
    {SDLK_ESCAPE, pc_keycap::escape},
    {SDLK_BACKSPACE, pc_keycap::backspace},
    {SDLK_TAB, pc_keycap::tab},
    {SDLK_UP, pc_keycap::up},
    {SDLK_DOWN, pc_keycap::down},
    {SDLK_LEFT, pc_keycap::left},
    {SDLK_RIGHT, pc_keycap::right},
    {SDLK_HOME, pc_keycap::home},
    {SDLK_END, pc_keycap::end},
    {SDLK_PAGEUP, pc_keycap::page_up},
    {SDLK_PAGEDOWN, pc_keycap::page_down},
    {SDLK_INSERT, pc_keycap::insert},
    {SDLK_DELETE, pc_keycap::del},
    {SDLK_KP_DIVIDE, pc_keycap::keypad_divide},
    {SDLK_KP_MULTIPLY, pc_keycap::keypad_multiply},
    {SDLK_KP_MINUS, pc_keycap::keypad_minus},
    {SDLK_KP_PLUS, pc_keycap::keypad_plus},
    {SDLK_KP_PERIOD, pc_keycap::keypad_period},
    {SDLK_KP_0, pc_keycap::keypad_0},
    {SDLK_KP_1, pc_keycap::keypad_1},
    {SDLK_KP_2, pc_keycap::keypad_2},
    {SDLK_KP_3, pc_keycap::keypad_3},
    {SDLK_KP_4, pc_keycap::keypad_4},
    {SDLK_KP_5, pc_keycap::keypad_5},
    {SDLK_KP_6, pc_keycap::keypad_6},
    {SDLK_KP_7, pc_keycap::keypad_7},
    {SDLK_KP_8, pc_keycap::keypad_8},
    {SDLK_KP_9, pc_keycap::keypad_9},
    {SDLK_F1, pc_keycap::f1},
    {SDLK_F2, pc_keycap::f2},
    {SDLK_F3, pc_keycap::f3},
    {SDLK_F4, pc_keycap::f4},
    {SDLK_F5, pc_keycap::f5},
    {SDLK_F6, pc_keycap::f6},
    {SDLK_F7, pc_keycap::f7},
    {SDLK_F8, pc_keycap::f8},
    {SDLK_F9, pc_keycap::f9},
    {SDLK_F10, pc_keycap::f10},
    {SDLK_F11, pc_keycap::f11},
    {SDLK_F12, pc_keycap::f12},
};

}  // namespace

pc_key window_pc_key(std::int32_t sym, std::uint16_t mod) {
    pc_mods mods;
    mods.shift = (mod & KMOD_SHIFT) != 0;
    mods.ctrl = (mod & KMOD_CTRL) != 0;
    mods.alt = (mod & KMOD_ALT) != 0 && (mod & KMOD_MODE) == 0;  // AltGr is not Alt
    mods.caps_lock = (mod & KMOD_CAPS) != 0;
    mods.num_lock = (mod & KMOD_NUM) != 0;
    for (const auto& [code, cap] : sdl_keycaps) {
        if (code == sym) return pc_keycap_key(cap, mods);
    }
    if (sym >= ' ' && sym <= '~') return pc_character_key(static_cast<char>(sym), mods);
    // A character of another layout: it is a keystroke, but the PC's code page
    // is not Unicode, so it arrives as '?' rather than as some wrong letter.
    if (sym >= 128 && (sym & SDLK_SCANCODE_MASK) == 0) return pc_key::ascii('?');
    // Shift, Ctrl, Alt, the locks, and everything else that types nothing.
    return pc_key::none();
}
