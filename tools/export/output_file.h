// Output files that appear only when complete: each is written to a
// temporary file beside its final name and renamed into place by commit().
// One that is dropped before commit() leaves nothing behind; one that was
// committed can still be taken back by remove_committed(), so a run that
// fails after renaming some frames of a sequence removes them too.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>

namespace korvelin_export {

// Identity of an existing file, to refuse writing over the input under any
// of its names.
struct file_identity {
    dev_t device = 0;
    ino_t inode = 0;
};

// Throws failure when `path` names the same file as `input`, or names a
// directory.
void check_output_path(const std::string& path, const file_identity& input);

class output_file {
public:
    // For the stream's write function.
    friend struct output_stream_io;

    // Creates the temporary file; throws failure when the folder cannot be written.
    explicit output_file(std::string final_path);
    ~output_file();
    output_file(const output_file&) = delete;
    output_file& operator=(const output_file&) = delete;

    std::FILE* stream() { return stream_; }
    const std::string& path() const { return final_path_; }

    // Throws failure when a write to the stream has failed (a full disk), so
    // a long export stops at once.
    void check();
    // Flushes and closes the stream; throws failure on a write error. The
    // error of an earlier write shows here too, since the stream remembers it.
    void close();
    // close() (when still open), then the rename; throws failure.
    void commit();
    // Removes the file this run renamed into place. Best effort, never throws.
    void remove_committed() noexcept;

private:
    std::string final_path_;
    std::string temp_path_;
    std::FILE* stream_ = nullptr;
    int fd_ = -1;
    int write_error_ = 0;  // errno of the first failed write: stdio keeps only that one failed
    bool committed_ = false;
};

// Removes the temporary file of every output_file now alive, for a process
// that has to end at once (a stop request the run does not get to). Files
// stay open; their objects must not be used afterwards. Never throws.
void remove_all_temporaries() noexcept;

// "cannot write 'PATH': REASON", the message of every output failure.
[[noreturn]] void throw_write_error(const std::string& path, int error_number);

}  // namespace korvelin_export
