// Giving the terminal back on a crash, then handing the signal on (see
// terminal_restore.h).

#include "host/terminal_restore.h"

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <iterator>

namespace {

constexpr const auto& fatal_signals = terminal_fatal_signals;
constexpr std::size_t fatal_count = std::size(fatal_signals);

// The handler may run on any thread, the drawing thread's included, while the
// playing thread arms and disarms: the flag must be an atomic that needs no lock.
static_assert(std::atomic<int>::is_always_lock_free);

// What the handler needs: the terminal's descriptor and saved modes, written
// before `armed` is set, and the handlers that were there before ours.
struct terminal_emergency {
    std::atomic<int> armed{0};
    int fd = -1;
    bool have_modes = false;
    termios modes{};
    struct sigaction before[fatal_count] {};
    bool taken[fatal_count]{};  // ours is installed for this signal
};
terminal_emergency emergency;

// Ends any image or control string cut short, then gives the screen back.
constexpr char restore_sequence[] = "\x1b\\\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";

void give_terminal_back() {
    // The descriptor is non-blocking and a redraw may fill the terminal's
    // buffer: wait for room, a second at most (poll and write are safe here).
    std::size_t done = 0;
    for (int tries = 0; emergency.fd >= 0 && done < sizeof restore_sequence - 1 && tries < 20; ++tries) {
        const ssize_t n = ::write(emergency.fd, restore_sequence + done, sizeof restore_sequence - 1 - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) break;
        pollfd p{emergency.fd, POLLOUT, 0};
        ::poll(&p, 1, 50);
    }
    if (emergency.have_modes) ::tcsetattr(STDIN_FILENO, TCSANOW, &emergency.modes);
}

bool is_function(const struct sigaction& action) {
    return (action.sa_flags & SA_SIGINFO) != 0 || (action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN);
}

// Whether a signal that was ignored before we came still ends the process:
// abort() kills whatever SIGABRT's handler does, and a fault the kernel
// raised comes back on return and is then made fatal. SIGQUIT, and a fault
// signal someone merely sent, do nothing.
bool ends_the_process_anyway(int signal, const siginfo_t* info) {
    if (signal == SIGABRT) return true;
    return signal != SIGQUIT && info != nullptr && info->si_code > 0;
}

extern "C" void on_fatal_signal(int signal, siginfo_t* info, void* context) {
    const int saved_errno = errno;
    std::size_t k = 0;
    while (k < fatal_count && fatal_signals[k] != signal) ++k;
    if (k == fatal_count) return;  // not one of ours: cannot happen
    const struct sigaction before = emergency.before[k];
    if (!is_function(before) && before.sa_handler == SIG_IGN && !ends_the_process_anyway(signal, info)) {
        errno = saved_errno;
        return;  // as before we came, it does nothing; the terminal stays ours
    }
    if (emergency.armed.exchange(0) != 0) give_terminal_back();

    if (!is_function(before)) {
        // Die of the signal, as we would have without our handler.
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        ::sigaction(signal, &fallback, nullptr);
        ::raise(signal);  // not blocked here: ours has SA_NODEFER
        errno = saved_errno;
        return;
    }
    // The handler before ours runs as the kernel would have run it: with its
    // own mask, its disposition reset first if it asked for that, and the
    // signal's own information, so a crash report shows the fault itself.
    struct sigaction next = before;
    if ((before.sa_flags & SA_RESETHAND) != 0) {
        next = {};
        next.sa_handler = SIG_DFL;
        sigemptyset(&next.sa_mask);
    }
    ::sigaction(signal, &next, nullptr);
    sigset_t mask = before.sa_mask;
    if ((before.sa_flags & SA_NODEFER) == 0) sigaddset(&mask, signal);
    ::pthread_sigmask(SIG_BLOCK, &mask, nullptr);  // undone when ours returns
    errno = saved_errno;
    if ((before.sa_flags & SA_SIGINFO) != 0) {
        before.sa_sigaction(signal, info, context);
    } else {
        before.sa_handler(signal);
    }
}

}  // namespace

void terminal_crash_restore_arm(int fd, const termios* modes) {
    emergency.fd = fd;
    emergency.have_modes = modes != nullptr;
    if (modes != nullptr) emergency.modes = *modes;
    emergency.armed = 1;
    struct sigaction fatal {};
    fatal.sa_sigaction = on_fatal_signal;
    sigemptyset(&fatal.sa_mask);
    // SA_NODEFER: the signal raised again from the handler is delivered at
    // once. SA_ONSTACK: a stack overflow still reaches it where a sanitizer
    // or the program set up a stack for signals.
    fatal.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
    for (std::size_t k = 0; k < fatal_count; ++k) {
        // What was there is read before ours goes in, so that the handler
        // never sees a half-made record.
        emergency.taken[k] = ::sigaction(fatal_signals[k], nullptr, &emergency.before[k]) == 0 &&
                             ::sigaction(fatal_signals[k], &fatal, nullptr) == 0;
    }
}

void terminal_crash_restore_disarm() {
    for (std::size_t k = 0; k < fatal_count; ++k) {
        if (emergency.taken[k]) ::sigaction(fatal_signals[k], &emergency.before[k], nullptr);
        emergency.taken[k] = false;
    }
    emergency.armed = 0;
    emergency.fd = -1;
    emergency.have_modes = false;
}
