// What a PC keyboard types for a key and its shift states, shared by every
// host (see pc_keys.h).

#include "host/pc_keys.h"

#include <cstring>

// Turns a key and its modifier states into the code a PC keyboard would deliver: an ASCII byte, an
// extended code, or none when the combination types nothing. Named keys enter through
// pc_keycap_key, which answers the simple ones itself and passes cursor and function keys to the
// two helpers here; printable characters go through pc_character_key. The functions keep no state,
// so the result depends on the arguments alone. Where Alt, Ctrl and Shift each select a code, Alt
// wins over Ctrl and Ctrl over Shift: Ctrl+F3 gives 0x5E + 2 = 0x60, with or without Shift.
pc_key pc_function_key(int n, pc_mods mods) {
    if (n < 1 || n > 12) return pc_key::none();
    // F11 and F12 need bases of their own, because the codes after F10 are taken: Shift+F10 is
    // 0x5D and 0x5E is already Ctrl+F1. Alt+F12 gives 0x8B + 1 = 0x8C.
    if (n >= 11) {
        const int i = n - 11;
        const int base = mods.alt ? 0x8B : mods.ctrl ? 0x89 : mods.shift ? 0x87 : pc_scan::f11;
        return pc_key::extended(static_cast<std::uint8_t>(base + i));
    }
    const int i = n - 1;
    const int base = mods.alt ? 0x68 : mods.ctrl ? 0x5E : mods.shift ? 0x54 : pc_scan::f1;
    return pc_key::extended(static_cast<std::uint8_t>(base + i));
}

// Only Ctrl changes the code, and only for the six keys listed; Up, Down, Insert and Delete keep
// their plain scan code, as does any key under Shift or Alt.
pc_key pc_editing_key(std::uint8_t scan, pc_mods mods) {
    if (mods.ctrl) {
        switch (scan) {
            case pc_scan::left: return pc_key::extended(0x73);
            case pc_scan::right: return pc_key::extended(0x74);
            case pc_scan::end: return pc_key::extended(0x75);
            case pc_scan::page_down: return pc_key::extended(0x76);
            case pc_scan::home: return pc_key::extended(0x77);
            case pc_scan::page_up: return pc_key::extended(0x84);
            default: break;
        }
    }
    return pc_key::extended(scan);
}

namespace {

// The two strings run in parallel, so an edit to one must keep the other in step: '7' at index 6
// gives '&'. A character not in the table, such as a space, comes back unchanged.
char us_shifted(char c) {
    static constexpr char plain[] = "1234567890-=[]\\;',./`";
    static constexpr char shifted[] = "!@#$%^&*()_+{}|:\"<>?~";
    for (std::size_t i = 0; plain[i] != '\0'; ++i) {
        if (plain[i] == c) return shifted[i];
    }
    return c;
}

}  // namespace

// Expects the character the key has without Shift. An upper-case letter fails the letter test, so
// it types itself whatever Shift says, and nothing with Ctrl or Alt.
pc_key pc_character_key(char c, pc_mods mods) {
    if (c < ' ' || c > '~') return pc_key::none();
    const bool letter = c >= 'a' && c <= 'z';
    if (mods.alt) {
        if (letter) return pc_key::extended(pc_scan::alt_letter(c));
        // The digits follow the order of the key row, '1' to '9' giving 0x78 to 0x80, so '0' comes
        // after '9' and needs its own line.
        if (c >= '1' && c <= '9') return pc_key::extended(static_cast<std::uint8_t>(0x78 + (c - '1')));
        if (c == '0') return pc_key::extended(0x81);
        if (c == '-') return pc_key::extended(0x82);
        if (c == '=') return pc_key::extended(0x83);
        return pc_key::none();  // Alt with the other keys types nothing on a PC
    }
    if (mods.ctrl) {
        // Letters map to control codes 1 to 26: 'c' gives 3.
        if (letter) return pc_key::ascii(static_cast<std::uint8_t>(c - 'a' + 1));
        switch (c) {
            case '[': return pc_key::ascii(27);
            case '\\': return pc_key::ascii(28);
            case ']': return pc_key::ascii(29);
            case '6': return pc_key::ascii(30);
            case '-': return pc_key::ascii(31);
            case '2': return pc_key::extended(3);  // Ctrl-@: a NUL, delivered as 0, 3
            case ' ': return pc_key::ascii(' ');
            default: return pc_key::none();
        }
    }
    if (letter) {
        // Shift and Caps Lock cancel each other, so both together type lower case.
        const bool upper = mods.shift != mods.caps_lock;
        return pc_key::ascii(static_cast<std::uint8_t>(upper ? c - 'a' + 'A' : c));
    }
    // Caps Lock has no say here, as it affects letters only.
    return pc_key::ascii(static_cast<std::uint8_t>(mods.shift ? us_shifted(c) : c));
}

pc_key pc_keycap_key(pc_keycap cap, pc_mods mods) {
    const bool num = mods.num_lock;
    switch (cap) {
        case pc_keycap::enter:
        case pc_keycap::keypad_enter: return pc_key::ascii(mods.ctrl ? 10 : 13);
        case pc_keycap::escape: return pc_key::ascii(27);
        case pc_keycap::backspace: return pc_key::ascii(mods.ctrl ? 127 : 8);
        case pc_keycap::tab: return mods.shift ? pc_key::extended(0x0F) : pc_key::ascii(9);
        case pc_keycap::up: return pc_editing_key(pc_scan::up, mods);
        case pc_keycap::down: return pc_editing_key(pc_scan::down, mods);
        case pc_keycap::left: return pc_editing_key(pc_scan::left, mods);
        case pc_keycap::right: return pc_editing_key(pc_scan::right, mods);
        case pc_keycap::home: return pc_editing_key(pc_scan::home, mods);
        case pc_keycap::end: return pc_editing_key(pc_scan::end, mods);
        case pc_keycap::page_up: return pc_editing_key(pc_scan::page_up, mods);
        case pc_keycap::page_down: return pc_editing_key(pc_scan::page_down, mods);
        case pc_keycap::insert: return pc_key::extended(pc_scan::insert);
        case pc_keycap::del: return pc_key::extended(pc_scan::del);
        case pc_keycap::keypad_divide: return pc_key::ascii('/');
        case pc_keycap::keypad_multiply: return pc_key::ascii('*');
        case pc_keycap::keypad_minus: return pc_key::ascii('-');
        case pc_keycap::keypad_plus: return pc_key::ascii('+');
        // The keypad types digits with Num Lock on and is the cursor block without.
        case pc_keycap::keypad_period: return num ? pc_key::ascii('.') : pc_key::extended(pc_scan::del);
        // Num Lock alone chooses between digit and cursor key; Shift does not reverse it. With Num
        // Lock off, the cursor keys that have Ctrl codes keep them.
        case pc_keycap::keypad_0: return num ? pc_key::ascii('0') : pc_key::extended(pc_scan::insert);
        case pc_keycap::keypad_1: return num ? pc_key::ascii('1') : pc_editing_key(pc_scan::end, mods);
        case pc_keycap::keypad_2: return num ? pc_key::ascii('2') : pc_editing_key(pc_scan::down, mods);
        case pc_keycap::keypad_3: return num ? pc_key::ascii('3') : pc_editing_key(pc_scan::page_down, mods);
        case pc_keycap::keypad_4: return num ? pc_key::ascii('4') : pc_editing_key(pc_scan::left, mods);
        case pc_keycap::keypad_5: return num ? pc_key::ascii('5') : pc_key::none();  // no code on a PC
        case pc_keycap::keypad_6: return num ? pc_key::ascii('6') : pc_editing_key(pc_scan::right, mods);
        case pc_keycap::keypad_7: return num ? pc_key::ascii('7') : pc_editing_key(pc_scan::home, mods);
        case pc_keycap::keypad_8: return num ? pc_key::ascii('8') : pc_editing_key(pc_scan::up, mods);
        case pc_keycap::keypad_9: return num ? pc_key::ascii('9') : pc_editing_key(pc_scan::page_up, mods);
        case pc_keycap::f1:
        case pc_keycap::f2:
        case pc_keycap::f3:
        case pc_keycap::f4:
        case pc_keycap::f5:
        case pc_keycap::f6:
        case pc_keycap::f7:
        case pc_keycap::f8:
        case pc_keycap::f9:
        case pc_keycap::f10:
        case pc_keycap::f11:
        // The subtraction relies on f1 to f12 being consecutive in pc_keycap: f3 gives 2 + 1 = 3.
        case pc_keycap::f12: return pc_function_key(static_cast<int>(cap) - static_cast<int>(pc_keycap::f1) + 1, mods);
    }
    return pc_key::none();
}
