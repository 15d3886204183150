// Pause, as a PC has it: the Pause key stops the machine until the next key,
// and that key is swallowed, so the program sees neither. While paused the
// emulated clock is held (clock_hold): the program sees no time pass, and
// after the resume time runs on from where it stood.
//
// A host feeds it the key presses of its keyboard before they reach the
// program, and while paused it must keep reading its keyboard from inside
// the clock's waits (a clock_waiter), since the program is then stuck in a
// wait that only the resume ends.
#pragma once

class pause_state {
public:
    enum class press {
        pause_key,  // the Pause key
        key,        // any other key that makes a keystroke
        no_key,     // Shift, Ctrl, Alt, the locks: no keystroke, no resume
    };

    pause_state() = default;
    ~pause_state() { end(); }
    pause_state(const pause_state&) = delete;
    pause_state& operator=(const pause_state&) = delete;

    // One key press. True when the pause took it: the program must not see it.
    bool take(press p);
    bool paused() const { return paused_; }
    // Ends a pause without a key: the run ends, the window closes, a stop
    // signal comes. Nothing when not paused.
    void end();

private:
    bool paused_ = false;
};
