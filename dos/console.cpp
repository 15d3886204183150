// The console services over the installed host: key test and read, the
// millisecond wait, printing and ending the process. With no host installed
// they fall back on the process's own standard input and output, so the
// stand-ins also work in a plain program.
#include "dos/dos.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "clock/clock.h"

namespace {

// What the console services remember between calls: the installed host,
// the second half of an extended key already delivered as 0, and standard
// input for when no host is installed.
struct console_state {
    dos_console* console = nullptr;
    int pending_scan = -1;
    dos_stdin_keys stdin_keys;
};

console_state console;

void write_out(std::string_view text) {
    if (console.console != nullptr) {
        console.console->write_output(text);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

bool dos_stdin_keys::waiting() {
    if (ahead_ >= 0) return true;
    if (ended_) return !end_key_given_;
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) return false;
    unsigned char byte = 0;
    const ssize_t n = ::read(STDIN_FILENO, &byte, 1);
    if (n == 1) {
        ahead_ = byte;
        return true;
    }
    if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        ended_ = true;
        return !end_key_given_;
    }
    return false;
}

int dos_stdin_keys::read() {
    if (ahead_ >= 0) {
        const int code = ahead_;
        ahead_ = -1;
        return code;
    }
    while (!ended_) {
        unsigned char byte = 0;
        const ssize_t n = ::read(STDIN_FILENO, &byte, 1);
        if (n == 1) return byte;
        if (n < 0 && errno == EINTR) continue;
        ended_ = true;
    }
    if (end_key_given_) return -1;
    end_key_given_ = true;
    return end_of_input_key;
}

void dos_set_console(dos_console* c) {
    console.console = c;
    console.pending_scan = -1;
}

bool dos_key_waiting() {
    // The player tests for a key once per pass; that is also where the
    // emulated clock runs its device up to now, so frames the adapter has
    // built since the last port access reach the host.
    clock_catch_up();
    if (console.pending_scan >= 0) return true;
    if (console.console != nullptr) return console.console->key_waiting();
    return console.stdin_keys.waiting();
}

int dos_read_key() {
    if (console.pending_scan >= 0) {
        const int scan = console.pending_scan;
        console.pending_scan = -1;
        return scan;
    }
    const int code = console.console != nullptr ? console.console->read_key() : console.stdin_keys.read();
    if (code < 0) return -1;
    if (code > 0xFF) {
        // A BIOS key word: an extended key (character 00h, or E0h for the
        // grey keys of an enhanced keyboard) reads as 0, then its scan code.
        const int character = code & 0xFF;
        if (character == 0x00 || character == 0xE0) {
            console.pending_scan = (code >> 8) & 0xFF;
            return 0;
        }
        return character;
    }
    return code;
}

void dos_wait_ms(std::uint16_t ms) {
    // The original counted the milliseconds in a busy loop. Here the wait
    // sleeps on the emulated clock instead (a real sleep on wall time, a jump
    // on the virtual clock), handing the host every frame whose display begins
    // meanwhile. It sleeps in slices only so that a request to stop (Ctrl-C)
    // does not have to sit out a delay of up to 65 seconds.
    constexpr std::int64_t slice_ns = 50'000'000;
    std::int64_t left = std::int64_t{ms} * 1'000'000;
    while (left > 0) {
        if (console.console != nullptr && console.console->interrupt_pending()) return;
        const std::int64_t step = std::min(left, slice_ns);
        clock_sleep_ns(step);
        left -= step;
    }
}

void dos_printf(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (n > 0) {
        std::string text(static_cast<std::size_t>(n) + 1, '\0');
        std::vsnprintf(text.data(), text.size(), format, again);
        text.resize(static_cast<std::size_t>(n));
        write_out(text);
    }
    va_end(again);
}

void dos_exit(int status) { throw dos_exit_request{status}; }
