// The player's program for the browser: the page calls korvelin_web_run with
// the name of a file it has put into the module's file system, and the run
// goes exactly as `korvelin FILE` goes natively. Between the run's waits the
// page hands in keys and the wishes to hold the clock.
#include <emscripten.h>

#include <string>

#include "host/web.h"
#include "host/web_keys.h"
#include "player/player.h"

namespace {

// The run in progress; one at a time, since the machine is one.
web_host* current = nullptr;

}  // namespace

extern "C" {

// Plays `path` until a key; resolves with the player's exit status, or -1
// when a run is already in progress.
EMSCRIPTEN_KEEPALIVE int korvelin_web_run(const char* path) {
    if (current != nullptr) return -1;
    web_host host;
    current = &host;
    std::string program = "korvelin";
    std::string file = path;
    char* argv[] = {program.data(), file.data(), nullptr};
    const int status = korvelin_play(2, argv, host);
    current = nullptr;
    return status;
}

// A key press on the page, by its DOM code and modifier flags (1 Shift,
// 2 Ctrl, 4 Alt, 8 Caps Lock, 16 Num Lock; 32 only asks). Returns 1 when it
// is a keystroke on a PC, and then hands it to the run in progress unless
// only asked; 0 when it types nothing.
EMSCRIPTEN_KEEPALIVE int korvelin_web_key(const char* code, int flags) {
    web_key_mods mods;
    mods.pc.shift = (flags & 1) != 0;
    mods.pc.ctrl = (flags & 2) != 0;
    mods.pc.alt = (flags & 4) != 0;
    mods.pc.caps_lock = (flags & 8) != 0;
    mods.num_lock = (flags & 16) != 0;
    const pc_key key = web_pc_key(code, mods);
    if (key.count == 0) return 0;
    if (current != nullptr && (flags & 32) == 0) current->push_key(key);
    return 1;
}

// Ends playback as a key does (a click on the picture, another file chosen).
EMSCRIPTEN_KEEPALIVE void korvelin_web_stop() {
    if (current != nullptr) current->push_stop();
}

EMSCRIPTEN_KEEPALIVE void korvelin_web_hold(int paused, int hidden) { web_set_hold(paused != 0, hidden != 0); }

}  // extern "C"
