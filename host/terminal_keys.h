// The terminal host's key parser: the bytes a terminal sends for key presses,
// read as the codes a PC keyboard delivers (host/pc_keys.h).
#pragma once

#include <cstdint>
#include <deque>
#include <string_view>

// Reads the bytes a terminal sends for key presses as PC keys: printable and
// control characters as themselves (DEL as Backspace), the escape sequences
// of cursor, editing and function keys as their extended codes, ESC with a
// character as Alt with that key, a character beyond ASCII as '?'. A lone ESC
// at the end of the bytes is the Esc key (terminals send a key's sequence in
// one piece). Sequences of keys a PC does not have type nothing.
void terminal_read_keys(std::string_view bytes, std::deque<std::uint8_t>& codes);
