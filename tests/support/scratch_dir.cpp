/*
 * Gives a test a temporary directory that lasts as long as its object, helpers to write fixtures
 * and read results back, and a way to run a program with its standard streams on files.
 * start_program returns without waiting; its pid goes to wait_program, after which the output
 * files can be read in full.
 */
#include "tests/support/scratch_dir.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

scratch_dir::scratch_dir() {
    // mkdtemp picks a name nobody else holds and creates it in one step.
    std::string templ = (fs::temp_directory_path() / "korvelin-test-XXXXXX").string();
    // mkdtemp overwrites the X's in templ itself, so path_ is set only afterwards.
    if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = templ;
}

scratch_dir::~scratch_dir() {
    std::error_code ec;
    // A directory its owner cannot write to cannot be emptied, so the permissions come back first.
    // The error_code overloads keep filesystem errors from throwing out of the destructor.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

std::vector<std::string> scratch_dir::names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(path_)) out.push_back(e.path().filename().string());
    // Directory iteration has no specified order.
    std::sort(out.begin(), out.end());
    return out;
}

void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write fixture " + path);
}

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

pid_t start_program(std::vector<std::string> argv, const std::string& in, const std::string& out,
                    const std::string& err) {
    // These pointers refer to the strings in argv, so it must outlive them; execvp needs the
    // closing null.
    std::vector<char*> words;
    words.reserve(argv.size() + 1);
    for (auto& a : argv) words.push_back(a.data());
    words.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int i = ::open(in.c_str(), O_RDONLY);
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(i, 0), ::dup2(o, 1), ::dup2(e, 2);
        ::execvp(words[0], words.data());
        ::_exit(127);
    }
    return pid;
}

// Folds both endings into one number, as shells do: exit code 3 gives 3, death by signal 9 gives
// 137.
int wait_program(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
