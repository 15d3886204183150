// Files for tests that write: a fresh folder of their own that goes away with
// the test, fixtures written into it, outputs read back, and a program run
// with its standard streams on files.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// A fresh folder, removed with everything in it at the end of the test (even
// where a test took away its own write permission).
class scratch_dir {
public:
    scratch_dir();
    ~scratch_dir();
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    // Every name in the folder, hidden ones included, sorted.
    std::vector<std::string> names() const;

private:
    std::filesystem::path path_;
};

// Throws when the file cannot be written in full.
void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes);
// The whole file; empty when it cannot be read.
std::string read_text(const std::string& path);

// The program argv[0] (looked up on PATH when it has no slash) started with
// standard input from `in` and standard output and error to the files `out`
// and `err`; returns its process id.
pid_t start_program(std::vector<std::string> argv, const std::string& in, const std::string& out,
                    const std::string& err);
// Waits for it: its exit status, or 128 + the signal that ended it.
int wait_program(pid_t pid);
