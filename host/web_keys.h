// The PC key that a key press in a browser makes. The page hands over DOM
// KeyboardEvent.code, which names the key's place on the keyboard whatever
// the layout, so every key reads as it would on a US PC keyboard, as the
// window host reads SDL's keys.
#pragma once

#include <string_view>

#include "host/pc_keys.h"

// None for keys that make no keystroke on a PC (Shift alone, the locks, Meta,
// and names this table does not know).
pc_key web_pc_key(std::string_view code, pc_mods mods);
