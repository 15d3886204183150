// The player's program for the browser: the page calls korvelin_web_run with
// the name of a file it has put into the module's file system, and the run
// goes exactly as `korvelin FILE` goes natively. Between the run's waits the
// page hands in keys and the wishes to hold the clock.
#include <emscripten.h>

#include <string>
#include <string_view>

#include "host/web.h"
#include "host/web_keys.h"
#include "player/player.h"

namespace {

// The run in progress; one at a time, since the machine is one.
web_host* current = nullptr;

// Where the page writes a key's DOM name (a short ASCII word) before it
// calls korvelin_web_key. The page calls the module directly while a run
// sleeps, with no string conversion of Emscripten's: ccall would take the
// sleeping run's promise for its own.
char key_name[32];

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

// The buffer for the key's name, and its size.
EMSCRIPTEN_KEEPALIVE char* korvelin_web_key_name() { return key_name; }
EMSCRIPTEN_KEEPALIVE int korvelin_web_key_name_size() { return static_cast<int>(sizeof key_name); }

// A key press on the page, by its DOM code (in the buffer above) and
// modifier flags (1 Shift, 2 Ctrl, 4 Alt, 8 Caps Lock, 16 Num Lock; 32 only
// asks). Returns 1 when it is a keystroke on a PC, and then hands it to the
// run in progress unless only asked; 0 when it types nothing.
EMSCRIPTEN_KEEPALIVE int korvelin_web_key(int flags) {
    key_name[sizeof key_name - 1] = '\0';
    const std::string_view code(key_name);
    pc_mods mods;
    mods.shift = (flags & 1) != 0;
    mods.ctrl = (flags & 2) != 0;
    mods.alt = (flags & 4) != 0;
    mods.caps_lock = (flags & 8) != 0;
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
