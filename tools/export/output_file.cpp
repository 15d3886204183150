#include "tools/export/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>

#include "player/diagnostics.h"
#include "tools/export/export.h"

namespace korvelin_export {

namespace {

// Writes go through the stream in large pieces: PNG and GIF writers hand
// over a few bytes at a time.
constexpr std::size_t stream_buffer_bytes = std::size_t{256} * 1024;

// Folders take names of up to 255 bytes; mkstemp makes the name unique.
constexpr std::size_t longest_temporary_stem = 200;

mode_t creation_mask() {
    // umask can only be read by setting it; done once, before any worker runs.
    static const mode_t mask = [] {
        const mode_t m = ::umask(0);
        ::umask(m);
        return m;
    }();
    return mask;
}

// The temporary files alive now, for remove_all_temporaries.
struct temporaries {
    std::mutex lock;
    std::set<std::string> paths;
};
temporaries& live_temporaries() {
    static temporaries t;
    return t;
}
void forget_temporary(const std::string& path) {
    auto& t = live_temporaries();
    const std::lock_guard<std::mutex> hold(t.lock);
    t.paths.erase(path);
}

std::pair<std::string, std::string> split_folder(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return {"", path};
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

}  // namespace

void throw_write_error(const std::string& path, int error_number) {
    throw failure(status_failed, "cannot write '" + path + "': " + error_text(error_number), error_number);
}

void check_output_path(const std::string& path, const file_identity& input) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return;  // not there yet: fine
    if (st.st_dev == input.device && st.st_ino == input.inode)
        throw failure(status_failed, "output '" + path + "' is the input file; it is never written over");
    if (S_ISDIR(st.st_mode)) throw_write_error(path, EISDIR);
}

// The stream writes through these, so the reason a write failed (a full
// disk) is kept: stdio only remembers that one did.
struct output_stream_io {
    static ssize_t write(void* cookie, const char* data, std::size_t size) {
        auto* file = static_cast<output_file*>(cookie);
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::write(file->fd_, data + done, size - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                if (file->write_error_ == 0) file->write_error_ = n < 0 ? errno : ENOSPC;
                return 0;  // an error for the stream
            }
            done += static_cast<std::size_t>(n);
        }
        return static_cast<ssize_t>(size);
    }
    static int close(void* cookie) {
        auto* file = static_cast<output_file*>(cookie);
        const int result = ::close(file->fd_);
        if (result != 0 && file->write_error_ == 0) file->write_error_ = errno;
        file->fd_ = -1;
        return result;
    }
};

output_file::output_file(std::string final_path) : final_path_(std::move(final_path)) {
    (void)creation_mask();
    const auto [folder, name] = split_folder(final_path_);
    if (name.empty()) throw_write_error(final_path_, EISDIR);
    // A dot name, so a listing during the run does not show it as a result.
    // Only the start of a long name goes into it: with the 12 bytes added, a
    // final name near the longest a folder allows would make one too long.
    std::string pattern = folder + "." + name.substr(0, longest_temporary_stem) + ".part-XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) throw_write_error(final_path_, errno);
    temp_path_ = pattern;
    {
        auto& t = live_temporaries();
        const std::lock_guard<std::mutex> hold(t.lock);
        t.paths.insert(temp_path_);
    }
    // mkstemp makes the file private; the result gets the usual permissions.
    ::fchmod(fd, 0666 & ~creation_mask());
    fd_ = fd;
    stream_ = ::fopencookie(this, "wb",
                            cookie_io_functions_t{nullptr, output_stream_io::write, nullptr, output_stream_io::close});
    if (stream_ == nullptr) {
        const int e = errno;
        ::close(fd);
        ::unlink(temp_path_.c_str());
        throw_write_error(final_path_, e);
    }
    std::setvbuf(stream_, nullptr, _IOFBF, stream_buffer_bytes);
}

output_file::~output_file() {
    if (stream_ != nullptr) std::fclose(stream_);
    if (!committed_ && !temp_path_.empty()) {
        ::unlink(temp_path_.c_str());
        forget_temporary(temp_path_);
    }
}

void output_file::check() {
    if (stream_ == nullptr || std::ferror(stream_) == 0) return;
    std::fclose(stream_);
    const int e = write_error_;
    stream_ = nullptr;
    throw_write_error(final_path_, e != 0 ? e : EIO);
}

void output_file::close() {
    if (stream_ == nullptr) return;
    const bool write_failed = std::ferror(stream_) != 0;
    const bool close_failed = std::fclose(stream_) != 0;
    const int e = write_error_ != 0 ? write_error_ : errno;
    stream_ = nullptr;
    if (write_failed || close_failed) throw_write_error(final_path_, e != 0 ? e : EIO);
}

void output_file::commit() {
    close();
    if (::rename(temp_path_.c_str(), final_path_.c_str()) != 0) throw_write_error(final_path_, errno);
    committed_ = true;
    forget_temporary(temp_path_);
}

void remove_all_temporaries() noexcept {
    auto& t = live_temporaries();
    const std::lock_guard<std::mutex> hold(t.lock);
    for (const auto& path : t.paths) ::unlink(path.c_str());
    t.paths.clear();
}

void output_file::remove_committed() noexcept {
    if (!committed_) return;  // the temporary file goes on destruction
    ::unlink(final_path_.c_str());
    committed_ = false;
    temp_path_.clear();  // renamed away: nothing of it is left to remove
}

}  // namespace korvelin_export
