// Writing redraws without waiting (see terminal_writer.h).

#include "host/terminal_writer.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

terminal_writer::terminal_writer(int fd, std::size_t limit) : fd_(fd), limit_(limit) {}

bool terminal_writer::flush() {
    while (busy()) {
        const std::size_t want = pending();
        const ssize_t n = ::write(fd_, buffer_.data() + done_, want);
        if (n > 0) {
            done_ += static_cast<std::size_t>(n);
            // Short: the terminal's buffer is full. Asking again now would
            // only be told so (half of all writes were, at 30 redraws a second
            // into tmux).
            if (static_cast<std::size_t>(n) < want) return false;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return false;
        } else {
            abandon();  // the terminal is gone (hung up): nothing more will go out
        }
    }
    buffer_.clear();  // keeps its capacity for the next redraw
    done_ = 0;
    return true;
}

bool terminal_writer::submit(std::string_view redraw) {
    if (!flush() || redraw.size() > limit_) return false;
    buffer_.assign(redraw);
    done_ = 0;
    flush();
    return true;
}

bool terminal_writer::drain(int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!flush()) {
        int wait_ms = -1;
        if (timeout_ms >= 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            wait_ms = static_cast<int>(left.count());
        }
        pollfd p{fd_, POLLOUT, 0};
        ::poll(&p, 1, wait_ms);
    }
    return true;
}

void terminal_writer::abandon() {
    buffer_.clear();
    done_ = 0;
}
