// The codes a PC keyboard delivers through the BIOS, as every host hands them
// to the console: a key with an ASCII meaning gives that one code; a key with
// an extended code (arrows, function keys, the editing block, Alt with a
// letter) gives 0 and then its scan code.
//
// Nothing here knows any host's own key codes: a host reads its key press as
// a keycap (below) or as the character it types on a US keyboard, and these
// functions say what a PC would deliver for it. It is a library of its own,
// with no dependency, so that every host can link it.
#pragma once

#include <array>
#include <cstdint>

struct pc_key {
    int count = 0;                       // 0: not a keystroke (Shift alone, ...)
    std::array<std::uint8_t, 2> code{};  // code[0], then code[1] when count is 2

    static constexpr pc_key none() { return {}; }
    static constexpr pc_key ascii(std::uint8_t c) { return {1, {c, 0}}; }
    static constexpr pc_key extended(std::uint8_t scan) { return {2, {0, scan}}; }
    friend constexpr bool operator==(const pc_key&, const pc_key&) = default;
};

// Scan codes of the keys that deliver extended codes.
namespace pc_scan {
inline constexpr std::uint8_t f1 = 0x3B;  // F1..F10 are 3Bh..44h in order
inline constexpr std::uint8_t f10 = 0x44;
inline constexpr std::uint8_t f11 = 0x85;
inline constexpr std::uint8_t f12 = 0x86;
inline constexpr std::uint8_t home = 0x47;
inline constexpr std::uint8_t up = 0x48;
inline constexpr std::uint8_t page_up = 0x49;
inline constexpr std::uint8_t left = 0x4B;
inline constexpr std::uint8_t right = 0x4D;
inline constexpr std::uint8_t end = 0x4F;
inline constexpr std::uint8_t down = 0x50;
inline constexpr std::uint8_t page_down = 0x51;
inline constexpr std::uint8_t insert = 0x52;
inline constexpr std::uint8_t del = 0x53;

// Alt with a letter gives the letter key's scan code.
constexpr std::uint8_t alt_letter(char lower) {
    constexpr std::uint8_t codes[26] = {
        0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,  // a..m
        0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,  // n..z
    };
    return codes[lower - 'a'];
}
}  // namespace pc_scan

// The shift states that change what a key types.
struct pc_mods {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    bool caps_lock = false;
    bool num_lock = false;  // the keypad types digits
};

// The keys that type no printable character, named by where they are on a
// PC keyboard. Each host maps its own codes for them (SDL's key codes, a
// browser's KeyboardEvent.code) to these; what they then type is decided
// here, once for all hosts.
enum class pc_keycap : std::uint8_t {
    enter,
    keypad_enter,
    escape,
    backspace,
    tab,
    up,
    down,
    left,
    right,
    home,
    end,
    page_up,
    page_down,
    insert,
    del,
    keypad_divide,
    keypad_multiply,
    keypad_minus,
    keypad_plus,
    keypad_period,
    keypad_0,  // keypad_0..keypad_9 in order
    keypad_1,
    keypad_2,
    keypad_3,
    keypad_4,
    keypad_5,
    keypad_6,
    keypad_7,
    keypad_8,
    keypad_9,
    f1,  // f1..f12 in order
    f2,
    f3,
    f4,
    f5,
    f6,
    f7,
    f8,
    f9,
    f10,
    f11,
    f12,
};

// F1..F12 (n = 1..12): plain, with Shift, Ctrl or Alt.
pc_key pc_function_key(int n, pc_mods mods);
// A cursor or editing key (one of the pc_scan codes), with the codes Ctrl
// gives some of them.
pc_key pc_editing_key(std::uint8_t scan, pc_mods mods);
// A key that types a printable ASCII character on a US keyboard, given by
// its unshifted character (' ' to '~', letters in lower case).
pc_key pc_character_key(char unshifted, pc_mods mods);
// What a keycap types with the shift and lock states `mods`: Enter and
// Backspace change with Ctrl, Tab with Shift, the keypad is digits with Num
// Lock and the cursor block without (its 5 then types nothing).
pc_key pc_keycap_key(pc_keycap cap, pc_mods mods);
