// Many inputs: each is exported by a child process of its own, since one
// process drives one decoder and one emulated machine. Children are started
// with posix_spawn and their arguments as a vector, never through a shell:
// the file names are outside input. Each child's standard error comes back
// through a pipe; its exit status says converted, damaged (exported with
// warnings), refused, or stopped by a full disk, after which no more are
// started.
//
// Every output name is worked out, and checked against the others and the
// inputs, before any child runs. Folders the outputs need are made, and
// removed again at the end when nothing was written into them.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "host/signals.h"
#include "player/diagnostics.h"
#include "tools/export/export.h"
#include "tools/export/progress.h"

extern char** environ;

namespace korvelin_export {

namespace {

namespace fs = std::filesystem;

std::string in_quotes(const std::string& path) { return "'" + path + "'"; }

// Where a name is, for comparing names: absolute and without "." or "..".
std::string where(const std::string& path) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    return (ec ? fs::path(path) : absolute).lexically_normal().string();
}

// The folder an output is written in, or "" for the current one.
std::string folder_of(const std::string& output) {
    std::string name = output;
    if (const auto pattern = parse_pattern(output)) name = pattern->prefix;  // the folders come before the field
    const auto slash = name.rfind('/');
    return slash == std::string::npos ? std::string() : name.substr(0, slash);
}

struct job {
    std::string input, output;
    pid_t pid = -1;
    int pipe = -1;  // the child's standard error
    std::string said;
    int status = -1;
};

struct child_result {
    enum { converted, damaged, refused } kind = refused;
    std::string reason;
};

// The child's last message, without the program's name.
std::string reason_of(const std::string& said, int status) {
    std::string reason;
    const std::string prefix = "korvelin-export: ";
    std::size_t at = 0;
    while (at < said.size()) {
        auto end = said.find('\n', at);
        if (end == std::string::npos) end = said.size();
        const std::string line = said.substr(at, end - at);
        if (line.rfind(prefix, 0) == 0) reason = line.substr(prefix.size());
        at = end + 1;
    }
    if (!reason.empty()) return reason;
    if (status >= 128) return std::string("ended by signal ") + std::to_string(status - 128);
    return "failed with status " + std::to_string(status);
}

class folder_maker {
public:
    // Makes the folder and the ones above it that are missing; throws failure.
    void make(const std::string& folder) {
        if (folder.empty()) return;
        std::vector<std::string> missing;
        for (fs::path p = folder; !p.empty() && p != p.root_path(); p = p.parent_path()) {
            std::error_code ec;
            if (fs::exists(p, ec)) break;
            missing.push_back(p.string());
        }
        for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
            if (::mkdir(it->c_str(), 0777) != 0 && errno != EEXIST)
                throw failure(status_failed, "cannot make the folder " + in_quotes(*it) + ": " + error_text(errno),
                              errno);
            made_.push_back(*it);
        }
    }
    // Removes the folders made that stayed empty, deepest first.
    ~folder_maker() {
        for (auto it = made_.rbegin(); it != made_.rend(); ++it) ::rmdir(it->c_str());
    }
    folder_maker() = default;
    folder_maker(const folder_maker&) = delete;
    folder_maker& operator=(const folder_maker&) = delete;

private:
    std::vector<std::string> made_;
};

void start(job& j, const batch& b) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw failure(status_failed, std::string("cannot start an export: ") + error_text(errno));
    std::vector<std::string> args;
    args.push_back(b.program);
    args.insert(args.end(), b.child_args.begin(), b.child_args.end());
    args.push_back("--");  // the names that follow are names, whatever they start with
    args.push_back(j.input);
    args.push_back(j.output);
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The child starts with the stop signals as a new process has them.
    sigset_t none, stops;
    sigemptyset(&none);
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &stops);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const int error = ::posix_spawn(&j.pid, b.program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(fds[1]);
    if (error != 0) {
        ::close(fds[0]);
        j.pid = -1;
        throw failure(status_failed, "cannot start an export: " + in_quotes(b.program) + ": " + error_text(error));
    }
    j.pipe = fds[0];
}

int wait_child(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// Reads what the children say until one ends; returns its index.
std::size_t wait_any(std::vector<job>& jobs, const std::vector<std::size_t>& running) {
    for (;;) {
        std::vector<pollfd> fds;
        fds.reserve(running.size());
        for (const std::size_t i : running) fds.push_back(pollfd{jobs[i].pipe, POLLIN, 0});
        const int ready = ::poll(fds.data(), fds.size(), 50);
        if (ready < 0 && errno != EINTR) throw failure(status_failed, std::string("poll: ") + error_text(errno));
        if (stop_signal_pending()) return SIZE_MAX;
        for (std::size_t k = 0; ready > 0 && k < fds.size(); ++k) {
            if (fds[k].revents == 0) continue;
            job& j = jobs[running[k]];
            char buffer[4096];
            const ssize_t n = ::read(j.pipe, buffer, sizeof buffer);
            if (n > 0) {
                j.said.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            ::close(j.pipe);
            j.pipe = -1;
            j.status = wait_child(j.pid);
            j.pid = -1;
            return running[k];
        }
    }
}

}  // namespace

int run_batch(const batch& b) {
    std::vector<job> jobs;
    std::map<std::string, std::string> written;  // where each output goes, and whose it is
    std::map<std::string, std::string> inputs;
    for (const auto& input : b.inputs) inputs.emplace(where(input), input);
    for (const auto& input : b.inputs) {
        job j;
        j.input = input;
        j.output = output_for(b.output, input);
        std::vector<std::string> names{j.output};
        if (b.sheet && j.output.size() > 4) names.push_back(j.output.substr(0, j.output.size() - 4) + ".json");
        for (const auto& name : names) {
            const std::string key = where(name);
            const auto [it, fresh] = written.emplace(key, input);
            if (!fresh)
                throw failure(status_usage, "inputs " + in_quotes(it->second) + " and " + in_quotes(input) +
                                                " would both be written to " + in_quotes(name));
            if (const auto in = inputs.find(key); in != inputs.end())
                throw failure(status_usage, "the output of " + in_quotes(input) + ", " + in_quotes(name) +
                                                ", is the input " + in_quotes(in->second));
        }
        jobs.push_back(std::move(j));
    }

    stop_signals signals;
    folder_maker folders;
    std::vector<child_result> results(jobs.size());
    std::vector<bool> finished(jobs.size(), false);
    std::vector<std::size_t> running;
    std::size_t next = 0, done = 0;
    bool disk_full = false;
    int stopped_by = 0;
    {
        progress_bar progress(b.progress, jobs.size(), "files");
        while (done < jobs.size()) {
            while (!disk_full && stopped_by == 0 && next < jobs.size() && running.size() < std::max(1u, b.jobs)) {
                job& j = jobs[next];
                try {
                    folders.make(folder_of(j.output));
                    start(j, b);
                    running.push_back(next);
                } catch (const failure& f) {
                    results[next].reason = f.what();
                    finished[next] = true;
                    ++done;
                }
                ++next;
            }
            if (running.empty()) {
                // Nothing more will start: the rest are not exported.
                for (std::size_t i = next; i < jobs.size(); ++i) {
                    results[i].reason = disk_full ? "not exported: the disk is full" : "not exported: interrupted";
                    finished[i] = true;
                    ++done;
                }
                break;
            }
            const std::size_t ended = wait_any(jobs, running);
            if (ended == SIZE_MAX) {
                // Stopped: the children are stopped too, and each removes what it began.
                stopped_by = stop_signal_last() != 0 ? stop_signal_last() : SIGINT;
                for (const std::size_t i : running) ::kill(jobs[i].pid, SIGTERM);
                for (const std::size_t i : running) {
                    ::close(jobs[i].pipe);
                    wait_child(jobs[i].pid);
                }
                break;
            }
            running.erase(std::find(running.begin(), running.end(), ended));
            const job& j = jobs[ended];
            child_result& r = results[ended];
            if (j.status == status_ok || j.status == status_child_damaged) {
                r.kind = j.status == status_ok ? child_result::converted : child_result::damaged;
                if (!j.said.empty()) {
                    // The child's warnings, above the bar.
                    if (b.progress) std::fputs("\r\033[K", stderr);
                    std::fputs(j.said.c_str(), stderr);
                }
            } else {
                r.reason = reason_of(j.said, j.status);
                disk_full = disk_full || j.status == status_child_disk_full;
            }
            finished[ended] = true;
            progress.update(++done);
        }
    }
    if (stopped_by != 0) {
        std::fputs("korvelin-export: interrupted; what was being written was removed\n", stderr);
        return 128 + stopped_by;
    }

    std::size_t converted = 0, damaged = 0, refused = 0;
    for (const auto& r : results)
        (r.kind == child_result::converted ? converted : r.kind == child_result::damaged ? damaged : refused)++;
    std::printf("converted %zu, damaged %zu (exported with warnings), refused %zu\n", converted, damaged, refused);
    for (std::size_t i = 0; i < jobs.size(); ++i)
        if (results[i].kind == child_result::refused)
            std::printf("%s: %s\n", jobs[i].input.c_str(), results[i].reason.c_str());
    std::fflush(stdout);
    return refused > 0 ? status_failed : status_ok;
}

}  // namespace korvelin_export
