// What a browser key press types on a PC: the DOM key names the page hands
// over, with their shift states, against the codes a PC keyboard delivers.
#include <gtest/gtest.h>

#include <string>

#include "host/web_keys.h"

namespace {

// Builds the text for a failure message from the count first, so that a code slot is read only
// when the count says it is filled. Codes print in decimal although the table writes scan codes in
// hex: a second code of 0x48 reads "0, scan 72".
std::string show(const pc_key& k) {
    if (k.count == 0) return "no key";
    if (k.count == 1) return "code " + std::to_string(k.code[0]);
    // Any count other than 0 or 1 is taken as a two-code key. The leading 0 is fixed text; just
    // the second code is read from the key.
    return "0, scan " + std::to_string(k.code[1]);
}

// Stays an aggregate with defaults so that a row can name just the flags it sets and leave the
// rest false. Designated initialisers must follow the declaration order, so reordering these
// fields breaks rows such as the one with shift and caps.
struct mods_spec {
    bool shift = false, ctrl = false, alt = false, caps = false, num = false;
};

// Copies flag by flag because the lock fields have different names in pc_mods. A flag added to
// mods_spec has to be copied here too, or rows that set it would run without it.
pc_mods make(mods_spec m) {
    pc_mods p;
    p.shift = m.shift;
    p.ctrl = m.ctrl;
    p.alt = m.alt;
    p.caps_lock = m.caps;
    p.num_lock = m.num;
    return p;
}

TEST(WebKeys, DomCodesTypeWhatAPcKeyboardTypes) {
    struct row {
        const char* code;
        mods_spec mods;
        pc_key want;
    };
    // Shorthands for no modifier or a single one; a combination is spelled out in its row.
    const mods_spec none{};
    const mods_spec shift{.shift = true};
    const mods_spec ctrl{.ctrl = true};
    const mods_spec alt{.alt = true};
    const mods_spec caps{.caps = true};
    const mods_spec num{.num = true};
    // Some rows pair up to pin a rule: Shift with Caps Lock cancels back to 'q', and without Num
    // Lock Numpad0 gives 0x52, the same as Insert. Ctrl+C gives 3, the letter's place in the
    // alphabet. The malformed names sit just beside valid ones, so a lookup that matches only a
    // prefix or skips a range check fails here.
    const row rows[] = {
        // Letters by their place on the keyboard, whatever the layout.
        {"KeyA", none, pc_key::ascii('a')},
        {"KeyZ", shift, pc_key::ascii('Z')},
        {"KeyQ", caps, pc_key::ascii('Q')},
        {"KeyQ", {.shift = true, .caps = true}, pc_key::ascii('q')},
        {"KeyC", ctrl, pc_key::ascii(3)},
        {"KeyX", alt, pc_key::extended(0x2D)},
        {"Digit1", none, pc_key::ascii('1')},
        {"Digit2", shift, pc_key::ascii('@')},
        {"Digit0", alt, pc_key::extended(0x81)},
        {"Minus", shift, pc_key::ascii('_')},
        {"Equal", none, pc_key::ascii('=')},
        {"BracketLeft", none, pc_key::ascii('[')},
        {"BracketRight", shift, pc_key::ascii('}')},
        {"Backslash", none, pc_key::ascii('\\')},
        {"IntlBackslash", shift, pc_key::ascii('|')},
        {"Semicolon", shift, pc_key::ascii(':')},
        {"Quote", none, pc_key::ascii('\'')},
        {"Comma", shift, pc_key::ascii('<')},
        {"Period", none, pc_key::ascii('.')},
        {"Slash", shift, pc_key::ascii('?')},
        {"Backquote", shift, pc_key::ascii('~')},
        {"Space", none, pc_key::ascii(' ')},
        // Keys with control codes.
        {"Enter", none, pc_key::ascii(13)},
        {"NumpadEnter", ctrl, pc_key::ascii(10)},
        {"Escape", none, pc_key::ascii(27)},
        {"Backspace", none, pc_key::ascii(8)},
        {"Backspace", ctrl, pc_key::ascii(127)},
        {"Tab", none, pc_key::ascii(9)},
        {"Tab", shift, pc_key::extended(0x0F)},
        // The cursor and editing block, and what Ctrl makes of some of it.
        {"ArrowUp", none, pc_key::extended(0x48)},
        {"ArrowLeft", ctrl, pc_key::extended(0x73)},
        {"ArrowRight", none, pc_key::extended(0x4D)},
        {"ArrowDown", none, pc_key::extended(0x50)},
        {"Home", ctrl, pc_key::extended(0x77)},
        {"End", none, pc_key::extended(0x4F)},
        {"PageUp", ctrl, pc_key::extended(0x84)},
        {"PageDown", none, pc_key::extended(0x51)},
        {"Insert", none, pc_key::extended(0x52)},
        {"Delete", none, pc_key::extended(0x53)},
        // The keypad: digits with Num Lock, the cursor block without.
        {"Numpad7", num, pc_key::ascii('7')},
        {"Numpad7", none, pc_key::extended(0x47)},
        {"Numpad0", none, pc_key::extended(0x52)},
        {"Numpad5", none, pc_key::none()},
        {"Numpad5", num, pc_key::ascii('5')},
        {"Numpad4", ctrl, pc_key::extended(0x73)},
        {"NumpadDecimal", none, pc_key::extended(0x53)},
        {"NumpadDecimal", num, pc_key::ascii('.')},
        {"NumpadAdd", none, pc_key::ascii('+')},
        {"NumpadSubtract", none, pc_key::ascii('-')},
        {"NumpadMultiply", none, pc_key::ascii('*')},
        {"NumpadDivide", none, pc_key::ascii('/')},
        // Function keys, F11 and F12 with their own codes.
        {"F1", none, pc_key::extended(0x3B)},
        {"F10", shift, pc_key::extended(0x5D)},
        {"F11", none, pc_key::extended(0x85)},
        {"F12", alt, pc_key::extended(0x8C)},
        // Keys that type nothing, and names that are not keys.
        {"ShiftLeft", shift, pc_key::none()},
        {"ControlRight", ctrl, pc_key::none()},
        {"MetaLeft", none, pc_key::none()},
        {"CapsLock", none, pc_key::none()},
        {"NumLock", none, pc_key::none()},
        {"AudioVolumeUp", none, pc_key::none()},
        {"F13", none, pc_key::none()},
        {"F0", none, pc_key::none()},
        {"F123", none, pc_key::none()},
        {"Key", none, pc_key::none()},
        {"Keya", none, pc_key::none()},
        {"KeyAB", none, pc_key::none()},
        {"Digit", none, pc_key::none()},
        {"Numpad10", num, pc_key::none()},
        {"", none, pc_key::none()},
    };
    // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run reports every
    // wrong row.
    for (const row& r : rows) {
        const pc_key got = web_pc_key(r.code, make(r.mods));
        // The message repeats the modifiers because a name alone does not identify a row: KeyQ,
        // for one, appears twice. Flags print as 0 or 1.
        EXPECT_EQ(got, r.want) << r.code << " (shift " << r.mods.shift << ", ctrl " << r.mods.ctrl << ", alt "
                               << r.mods.alt << ", caps " << r.mods.caps << ", num " << r.mods.num << "): " << show(got)
                               << ", expected " << show(r.want);
    }
}

}  // namespace
