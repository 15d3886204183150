#include "host/pause.h"

#include "clock/clock.h"

bool pause_state::take(press p) {
    if (!paused_) {
        if (p != press::pause_key) return false;
        clock_hold();
        paused_ = true;
        return true;
    }
    // Paused: the next keystroke resumes, Pause again included, and is
    // swallowed; a lone Shift neither resumes nor reaches the program.
    if (p != press::no_key) end();
    return true;
}

void pause_state::end() {
    if (!paused_) return;
    paused_ = false;
    clock_release();
}
