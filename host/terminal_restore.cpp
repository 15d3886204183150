// Giving the terminal back on a crash, then handing the signal on (see
// terminal_restore.h).

#include "host/terminal_restore.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <iterator>

namespace {

constexpr const auto& fatal_signals = terminal_fatal_signals;
constexpr std::size_t fatal_count = std::size(fatal_signals);

struct terminal_emergency {
    volatile std::sig_atomic_t armed = 0;
    int fd = -1;
    bool have_modes = false;
    termios modes{};
    struct sigaction before[fatal_count] {};  // the handlers that were there before ours
};
terminal_emergency emergency;

// Ends any image or control string cut short, then gives the screen back.
constexpr char restore_sequence[] = "\x1b\\\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";

extern "C" void on_fatal_signal(int signal) {
    if (emergency.armed != 0) {
        emergency.armed = 0;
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
    // The handler was reset to the default by SA_RESETHAND: die as we would have.
    ::raise(signal);
}

}  // namespace

void terminal_crash_restore_arm(int fd, const termios* modes) {
    emergency.fd = fd;
    emergency.have_modes = modes != nullptr;
    if (modes != nullptr) emergency.modes = *modes;
    emergency.armed = 1;
    struct sigaction fatal {};
    fatal.sa_handler = on_fatal_signal;
    sigemptyset(&fatal.sa_mask);
    fatal.sa_flags = SA_RESETHAND | SA_NODEFER;
    for (std::size_t k = 0; k < fatal_count; ++k) ::sigaction(fatal_signals[k], &fatal, &emergency.before[k]);
}

void terminal_crash_restore_disarm() {
    for (std::size_t k = 0; k < fatal_count; ++k) ::sigaction(fatal_signals[k], &emergency.before[k], nullptr);
    emergency.armed = 0;
    emergency.fd = -1;
    emergency.have_modes = false;
}
