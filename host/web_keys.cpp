// DOM KeyboardEvent.code to PC keys (see web_keys.h).
#include "host/web_keys.h"

#include <cstddef>

namespace {

// The keys of the main block that type a character, by their DOM name and
// the character they type unshifted on a US keyboard.
struct named_character {
    std::string_view code;
    char unshifted;
};

constexpr named_character punctuation[] = {
    {"Minus", '-'},
    {"Equal", '='},
    {"BracketLeft", '['},
    {"BracketRight", ']'},
    {"Backslash", '\\'},
    {"Semicolon", ';'},
    {"Quote", '\''},
    {"Comma", ','},
    {"Period", '.'},
    {"Slash", '/'},
    {"Backquote", '`'},
    {"Space", ' '},
    // The extra key beside the left Shift of a 102-key keyboard: a backslash
    // on a US PC's layout.
    {"IntlBackslash", '\\'},
};

struct named_scan {
    std::string_view code;
    std::uint8_t scan;
};

constexpr named_scan editing[] = {
    {"ArrowUp", pc_scan::up},       {"ArrowDown", pc_scan::down},     {"ArrowLeft", pc_scan::left},
    {"ArrowRight", pc_scan::right}, {"Home", pc_scan::home},          {"End", pc_scan::end},
    {"PageUp", pc_scan::page_up},   {"PageDown", pc_scan::page_down},
};

// The keypad's digits with Num Lock off: the cursor block (5 types nothing).
constexpr std::uint8_t keypad_without_num_lock[10] = {
    pc_scan::insert, pc_scan::end,  pc_scan::down, pc_scan::page_down, pc_scan::left, 0,
    pc_scan::right,  pc_scan::home, pc_scan::up,   pc_scan::page_up,
};

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// "F1".."F12", "Digit0", "Numpad7": the number after the prefix, or -1.
int number_after(std::string_view code, std::string_view prefix) {
    if (!starts_with(code, prefix)) return -1;
    const std::string_view digits = code.substr(prefix.size());
    if (digits.empty() || digits.size() > 2) return -1;
    int n = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

}  // namespace

pc_key web_pc_key(std::string_view code, web_key_mods mods) {
    const pc_mods& m = mods.pc;
    if (code.size() == 4 && starts_with(code, "Key") && code[3] >= 'A' && code[3] <= 'Z')
        return pc_character_key(static_cast<char>(code[3] - 'A' + 'a'), m);
    if (code.size() == 6 && starts_with(code, "Digit") && code[5] >= '0' && code[5] <= '9')
        return pc_character_key(code[5], m);
    for (const named_character& k : punctuation) {
        if (k.code == code) return pc_character_key(k.unshifted, m);
    }
    for (const named_scan& k : editing) {
        if (k.code == code) return pc_editing_key(k.scan, m);
    }
    if (code == "Enter" || code == "NumpadEnter") return pc_key::ascii(m.ctrl ? 10 : 13);
    if (code == "Escape") return pc_key::ascii(27);
    if (code == "Backspace") return pc_key::ascii(m.ctrl ? 127 : 8);
    if (code == "Tab") return m.shift ? pc_key::extended(0x0F) : pc_key::ascii(9);
    if (code == "Insert") return pc_key::extended(pc_scan::insert);
    if (code == "Delete") return pc_key::extended(pc_scan::del);
    if (code == "NumpadDivide") return pc_key::ascii('/');
    if (code == "NumpadMultiply") return pc_key::ascii('*');
    if (code == "NumpadSubtract") return pc_key::ascii('-');
    if (code == "NumpadAdd") return pc_key::ascii('+');
    if (code == "NumpadDecimal") return mods.num_lock ? pc_key::ascii('.') : pc_key::extended(pc_scan::del);
    if (const int n = number_after(code, "Numpad"); n >= 0 && n <= 9) {
        if (mods.num_lock) return pc_key::ascii(static_cast<std::uint8_t>('0' + n));
        const std::uint8_t scan = keypad_without_num_lock[static_cast<std::size_t>(n)];
        if (scan == 0) return pc_key::none();
        if (scan == pc_scan::insert) return pc_key::extended(scan);
        return pc_editing_key(scan, m);
    }
    if (const int n = number_after(code, "F"); n >= 1 && n <= 12) return pc_function_key(n, m);
    // Shift, Ctrl, Alt, Meta, the locks, media keys and whatever else types
    // nothing on a PC.
    return pc_key::none();
}
