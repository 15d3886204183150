// Stop signals, caught into one flag that the hosts poll with their keys.
#include "host/signals.h"

#include <atomic>

namespace {

// Set in a signal handler and read by other threads (the exporter's watchdog,
// for one): a volatile sig_atomic_t is safe against the handler only within
// one thread, so these are atomics, and only lock-free ones may be touched
// from a handler.
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<int> stop_pending{0};
std::atomic<int> stop_last{0};

extern "C" void on_stop_signal(int signal) {
    stop_last = signal;
    stop_pending = 1;
}

}  // namespace

stop_signals::stop_signals(std::initializer_list<int> signals) {
    stop_pending = 0;
    stop_last = 0;
    for (int signal : signals) {
        struct sigaction action {};
        action.sa_handler = on_stop_signal;
        sigemptyset(&action.sa_mask);
        // Restarted calls: a read or a sleep interrupted by the signal goes
        // on, and the flag is seen at the next key test.
        action.sa_flags = SA_RESTART;
        saved entry{signal, {}};
        if (sigaction(signal, &action, &entry.action) == 0) saved_.push_back(entry);
    }
}

stop_signals::~stop_signals() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) sigaction(it->signal, &it->action, nullptr);
}

bool stop_signal_pending() { return stop_pending != 0; }

bool stop_signal_take() { return stop_pending.exchange(0) != 0; }

int stop_signal_last() { return stop_last; }
