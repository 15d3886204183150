// The window host's keys: what an SDL key press types on a PC. SDL's key
// codes are read as a US keyboard would read them and handed to the PC key
// tables (host/pc_keys.h), which every host shares.
#pragma once

#include <cstdint>

#include "host/pc_keys.h"

// The PC key that an SDL key press makes (SDL_Keycode, SDL_Keymod); none for
// keys that make no keystroke on a PC.
pc_key window_pc_key(std::int32_t sdl_keycode, std::uint16_t sdl_keymod);
