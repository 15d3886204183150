// The terminal's colours from the environment (see terminal_colours.h).

#include "host/terminal_colours.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

// Picks a colour count by trying sources in turn and stopping at the first that settles it. One
// function gathers the variables and a pointer to the tmux query; another makes the choice from
// that struct alone, so a caller can pass made-up values. The query runs a child process, reads
// its output through a pipe against a deadline and reaps it. Its answer is then searched as a
// comma-separated list, and a source that settles nothing leaves the result empty.
extern char** environ;  // the process environment, handed on to tmux

namespace {

// A variable set to the empty string counts as not set.
bool is_set(const char* v) { return v != nullptr && v[0] != '\0'; }

// The match is exact, so "TrueColor" or "256 " gives nothing and leads to the caller's warning.
std::optional<terminal_colours> setting(std::string_view v) {
    if (v == "16") return terminal_colours::indexed_16;
    if (v == "256") return terminal_colours::indexed_256;
    if (v == "truecolor") return terminal_colours::truecolor;
    return std::nullopt;
}

// The monotonic clock keeps a change of the system time from stretching or cutting the wait; 2 s
// and 500,000,000 ns give 2500.
std::int64_t monotonic_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

// Runs `tmux display -p '#{client_termfeatures}'` and returns its first line.
// No shell: the arguments go to tmux as they are. Standard input and error
// are /dev/null, so tmux can neither read keys meant for the player nor
// write on its screen; a tmux that does not answer within a second is ended.
std::optional<std::string> ask_tmux() {
    int out[2];
    // Close-on-exec keeps both pipe ends out of the child; the copy that adddup2 makes on standard
    // output stays open there.
    if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    char tmux[] = "tmux";
    char display[] = "display";
    char print[] = "-p";
    char format[] = "#{client_termfeatures}";
    char* argv[] = {tmux, display, print, format, nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, "tmux", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        return std::nullopt;
    }

    std::string text;
    // One deadline covers the whole read, so output arriving in small pieces does not extend it.
    const std::int64_t deadline = monotonic_ms() + 1000;
    bool timed_out = false;
    for (;;) {
        const std::int64_t left = deadline - monotonic_ms();
        if (left <= 0) {
            timed_out = true;
            break;
        }
        pollfd p{out[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left));
        // An interrupted poll comes back here, and the time left is worked out afresh.
        if (ready < 0) continue;
        if (ready == 0) {
            timed_out = true;
            break;
        }
        char buf[256];
        const ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        // Past 4096 bytes the output is still read but dropped, so the child does not block on a
        // full pipe.
        if (text.size() < 4096) text.append(buf, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    // The child is not yet reaped, so its pid cannot have passed to another process.
    if (timed_out) ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (timed_out || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    const auto newline = text.find('\n');
    if (newline != std::string::npos) text.resize(newline);
    return text;
}

const char* tmux_features_of_process() {
    // Static, so the returned pointer outlives the call; the next successful call overwrites the
    // text.
    static std::string answer;
    const auto got = ask_tmux();
    if (!got) return nullptr;
    answer = *got;
    return answer.c_str();
}

}  // namespace

bool tmux_features_have_rgb(std::string_view features) {
    std::size_t start = 0;
    while (start <= features.size()) {
        const std::size_t comma = features.find(',', start);
        const std::string_view f =
            features.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        // Whole items are compared: "256,RGB" yields "256", then "RGB" from position 4, which
        // matches, while "RGBx" would not.
        if (f == "RGB" || f == "Tc") return true;
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return false;
}

terminal_colour_choice choose_terminal_colours(const terminal_colour_environment& env) {
    terminal_colour_choice choice;
    if (is_set(env.korvelin_colors)) {
        choice.colours = setting(env.korvelin_colors);
        if (choice.colours) return choice;
        // The warning stays in the result even when a later source settles the colours.
        choice.warning = "korvelin: KORVELIN_COLORS is 16, 256 or truecolor, not '" + std::string(env.korvelin_colors) +
                         "'; the terminal's own colours are used\n";
    }
    if (is_set(env.colorterm)) {
        const std::string_view c = env.colorterm;
        if (c == "truecolor" || c == "24bit") {
            choice.colours = terminal_colours::truecolor;
            return choice;
        }
    }
    if (is_set(env.tmux) && env.tmux_features != nullptr) {
        const char* features = env.tmux_features();
        // Without either feature the choice stays empty rather than dropping to fewer colours.
        if (features != nullptr && tmux_features_have_rgb(features)) choice.colours = terminal_colours::truecolor;
    }
    return choice;
}

terminal_colour_environment terminal_colour_environment_from_process() {
    // Read before the host starts its drawing thread, and nothing in the
    // program sets the environment.
    terminal_colour_environment env;
    env.korvelin_colors = std::getenv("KORVELIN_COLORS");  // NOLINT(concurrency-mt-unsafe): see above
    env.colorterm = std::getenv("COLORTERM");              // NOLINT(concurrency-mt-unsafe): see above
    env.tmux = std::getenv("TMUX");                        // NOLINT(concurrency-mt-unsafe): see above
    // Only the pointer is stored; no child starts until the choice calls it.
    env.tmux_features = tmux_features_of_process;
    return env;
}
