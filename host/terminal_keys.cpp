// A terminal's key sequences as PC key codes (see terminal_keys.h).

#include "host/terminal_keys.h"

#include <algorithm>
#include <cstddef>

#include "host/pc_keys.h"

namespace {

void push_key(std::deque<std::uint8_t>& codes, pc_key key) {
    for (int i = 0; i < key.count; ++i) codes.push_back(key.code[static_cast<std::size_t>(i)]);
}

// xterm's modifier parameter: 1 + (Shift 1, Alt 2, Ctrl 4).
pc_mods xterm_mods(int param) {
    pc_mods mods;
    const int bits = param > 1 ? param - 1 : 0;
    mods.shift = (bits & 1) != 0;
    mods.alt = (bits & 2) != 0;
    mods.ctrl = (bits & 4) != 0;
    return mods;
}

// The final letter of a cursor-key or SS3 sequence.
pc_key letter_key(char final, pc_mods mods) {
    switch (final) {
        case 'A': return pc_editing_key(pc_scan::up, mods);
        case 'B': return pc_editing_key(pc_scan::down, mods);
        case 'C': return pc_editing_key(pc_scan::right, mods);
        case 'D': return pc_editing_key(pc_scan::left, mods);
        case 'H': return pc_editing_key(pc_scan::home, mods);
        case 'F': return pc_editing_key(pc_scan::end, mods);
        case 'P': return pc_function_key(1, mods);
        case 'Q': return pc_function_key(2, mods);
        case 'R': return pc_function_key(3, mods);
        case 'S': return pc_function_key(4, mods);
        case 'Z': return pc_key::extended(0x0F);  // Shift-Tab
        case 'M': return pc_key::ascii(13);       // keypad Enter
        default: return pc_key::none();
    }
}

// The number of a "CSI n ~" sequence.
pc_key tilde_key(int n, pc_mods mods) {
    switch (n) {
        case 1:
        case 7: return pc_editing_key(pc_scan::home, mods);
        case 2: return pc_key::extended(pc_scan::insert);
        case 3: return pc_key::extended(pc_scan::del);
        case 4:
        case 8: return pc_editing_key(pc_scan::end, mods);
        case 5: return pc_editing_key(pc_scan::page_up, mods);
        case 6: return pc_editing_key(pc_scan::page_down, mods);
        default: break;
    }
    if (n >= 11 && n <= 15) return pc_function_key(n - 10, mods);  // F1..F5
    if (n >= 17 && n <= 21) return pc_function_key(n - 11, mods);  // F6..F10
    if (n == 23 || n == 24) return pc_function_key(n - 12, mods);  // F11, F12
    return pc_key::none();
}

}  // namespace

void terminal_read_keys(std::string_view bytes, std::deque<std::uint8_t>& codes) {
    const std::size_t size = bytes.size();
    std::size_t i = 0;
    while (i < size) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c == 0x1B) {
            if (i + 1 >= size || bytes[i + 1] == 0x1B) {  // Esc alone, or Esc then more
                push_key(codes, pc_key::ascii(27));
                ++i;
                continue;
            }
            const char next = bytes[i + 1];
            if (next == '[') {
                // CSI: parameters, intermediates, one final byte.
                std::size_t j = i + 2;
                if (j < size && bytes[j] == '[') {  // the Linux console's F1..F5: ESC [ [ A..E
                    if (j + 1 < size && bytes[j + 1] >= 'A' && bytes[j + 1] <= 'E') {
                        push_key(codes, pc_function_key(bytes[j + 1] - 'A' + 1, {}));
                    }
                    i = std::min(size, j + 2);
                    continue;
                }
                int params[2] = {0, 0};
                int count = 0;
                while (j < size && static_cast<unsigned char>(bytes[j]) >= 0x20 &&
                       static_cast<unsigned char>(bytes[j]) <= 0x3F) {
                    const char p = bytes[j];
                    if (p >= '0' && p <= '9') {
                        if (count < 2) params[count] = std::min(params[count] * 10 + (p - '0'), 9999);
                    } else if (p == ';') {
                        ++count;
                    }
                    ++j;
                }
                if (j >= size) {  // cut short: the Esc key and what followed it
                    push_key(codes, pc_key::ascii(27));
                    ++i;
                    continue;
                }
                const char final = bytes[j];
                const pc_mods mods = xterm_mods(params[1]);
                push_key(codes, final == '~' ? tilde_key(params[0], mods) : letter_key(final, mods));
                i = j + 1;
                continue;
            }
            if (next == 'O' && i + 2 < size) {  // SS3: keypad and F1..F4
                push_key(codes, letter_key(bytes[i + 2], {}));
                i += 3;
                continue;
            }
            if (static_cast<unsigned char>(next) >= ' ' && static_cast<unsigned char>(next) <= '~') {
                // Alt with a key: terminals send ESC before the character.
                pc_mods mods;
                mods.alt = true;
                const char lower = next >= 'A' && next <= 'Z' ? static_cast<char>(next - 'A' + 'a') : next;
                push_key(codes, pc_character_key(lower, mods));
                i += 2;
                continue;
            }
            push_key(codes, pc_key::ascii(27));
            ++i;
            continue;
        }
        if (c == 0x7F) {
            push_key(codes, pc_key::ascii(8));  // the Backspace key sends DEL
        } else if (c == 0) {
            push_key(codes, pc_key::extended(3));  // Ctrl-@
        } else if (c < 0x80) {
            push_key(codes, pc_key::ascii(c));
        } else {
            // A UTF-8 character: its lead byte, then continuation bytes. The
            // PC's code page is not Unicode, so it types '?'.
            std::size_t j = i + 1;
            while (j < size && (static_cast<unsigned char>(bytes[j]) & 0xC0) == 0x80) ++j;
            push_key(codes, pc_key::ascii('?'));
            i = j;
            continue;
        }
        ++i;
    }
}
