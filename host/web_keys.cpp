// DOM KeyboardEvent.code to PC keys (see web_keys.h): the keys that type a
// character by that character, the others by their keycap; pc_keys decides
// what either types.
#include "host/web_keys.h"

namespace {

// The keys of the main block that type a character, by their DOM name and
// the character they type unshifted on a US keyboard (letters and digits
// are found by their names' pattern).
struct named_character {
    std::string_view code;
    char unshifted;
};

constexpr named_character characters[] = {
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

struct named_keycap {
    std::string_view code;
    pc_keycap cap;
};

constexpr named_keycap keycaps[] = {
    {"Enter", pc_keycap::enter},
    {"NumpadEnter", pc_keycap::keypad_enter},
    {"Escape", pc_keycap::escape},
    {"Backspace", pc_keycap::backspace},
    {"Tab", pc_keycap::tab},
    {"ArrowUp", pc_keycap::up},
    {"ArrowDown", pc_keycap::down},
    {"ArrowLeft", pc_keycap::left},
    {"ArrowRight", pc_keycap::right},
    {"Home", pc_keycap::home},
    {"End", pc_keycap::end},
    {"PageUp", pc_keycap::page_up},
    {"PageDown", pc_keycap::page_down},
    {"Insert", pc_keycap::insert},
    {"Delete", pc_keycap::del},
    {"NumpadDivide", pc_keycap::keypad_divide},
    {"NumpadMultiply", pc_keycap::keypad_multiply},
    {"NumpadSubtract", pc_keycap::keypad_minus},
    {"NumpadAdd", pc_keycap::keypad_plus},
    {"NumpadDecimal", pc_keycap::keypad_period},
};

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// "F1".."F12", "Numpad7": the number after the prefix (one or two digits), or -1.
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

pc_keycap offset(pc_keycap first, int n) { return static_cast<pc_keycap>(static_cast<int>(first) + n); }

}  // namespace

pc_key web_pc_key(std::string_view code, pc_mods mods) {
    if (code.size() == 4 && starts_with(code, "Key") && code[3] >= 'A' && code[3] <= 'Z')
        return pc_character_key(static_cast<char>(code[3] - 'A' + 'a'), mods);
    if (code.size() == 6 && starts_with(code, "Digit") && code[5] >= '0' && code[5] <= '9')
        return pc_character_key(code[5], mods);
    for (const named_character& k : characters) {
        if (k.code == code) return pc_character_key(k.unshifted, mods);
    }
    for (const named_keycap& k : keycaps) {
        if (k.code == code) return pc_keycap_key(k.cap, mods);
    }
    if (const int n = number_after(code, "Numpad"); n >= 0 && n <= 9)
        return pc_keycap_key(offset(pc_keycap::keypad_0, n), mods);
    if (const int n = number_after(code, "F"); n >= 1 && n <= 12)
        return pc_keycap_key(offset(pc_keycap::f1, n - 1), mods);
    // Shift, Ctrl, Alt, Meta, the locks, media keys and whatever else types
    // nothing on a PC.
    return pc_key::none();
}
