// Stop signals: SIGINT and SIGTERM (and whatever else a host asks for) end
// playback as a key does, so the display is given back and the report
// printed, instead of the process dying in a graphics mode.
//
// A host holds a stop_signals for as long as it runs; its key_waiting()
// reports a key while stop_signal_pending(), and its read_key() consumes it
// with stop_signal_take(). One flag for the whole process: a signal handler
// can reach nothing else.
#pragma once

#include <csignal>
#include <initializer_list>
#include <vector>

class stop_signals {
public:
    // Installs handlers that only set the flag (clearing it first); the
    // handlers that were there before come back on destruction.
    explicit stop_signals(std::initializer_list<int> signals = {SIGINT, SIGTERM});
    ~stop_signals();
    stop_signals(const stop_signals&) = delete;
    stop_signals& operator=(const stop_signals&) = delete;

private:
    struct saved {
        int signal;
        struct sigaction action;
    };
    std::vector<saved> saved_;
};

bool stop_signal_pending();  // a stop signal arrived and has not been taken
bool stop_signal_take();     // takes it: true when one had arrived
int stop_signal_last();      // number of the last stop signal that arrived, 0 if none

// The key code a host delivers for a stop signal: ETX, what Ctrl-C types.
inline constexpr int stop_signal_key = 0x03;
