// Binary streams: opening, closing and refilling the window. The reads and
// seeks that stay inside the window are inline, in dos/stream_inline.h.
//
// Files are read with pread at the stream's own position, so a seek never
// costs a system call of its own: the decoder moves to every frame record and
// past every chunk, and with one lseek for each (as C stdio makes) that was
// about half of the decode time of a file whose frames change little.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

#include "dos/dos.h"

namespace {

std::uint64_t position(const dos_stream* s) { return s->window_offset + static_cast<std::uint64_t>(s->p - s->window); }

// An empty window at `at`.
void empty_window(dos_stream* s, std::uint64_t at) {
    s->window_offset = at;
    s->p = s->end = s->window;
}

// Up to `bytes` bytes of the file at `at` into dst, in as many reads as it
// takes: fewer only at the end of the file or on an error, which is kept in
// the stream.
std::size_t read_file(dos_stream* s, std::uint8_t* dst, std::size_t bytes, std::uint64_t at) {
    std::size_t got = 0;
    while (got < bytes) {
        const std::uint64_t offset = at + got;
        // An offset beyond what off_t holds is past the end of any file.
        if (offset > static_cast<std::uint64_t>(INT64_MAX)) break;
        const ssize_t n = ::pread(s->fd, dst + got, bytes - got, static_cast<off_t>(offset));
        if (n > 0) {
            got += static_cast<std::size_t>(n);
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            s->error = errno;
            break;
        }
    }
    return got;
}

}  // namespace

dos_stream* dos_open_read(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    auto* s = new (std::nothrow) dos_stream{};
    auto* buffer = new (std::nothrow) std::uint8_t[dos_stream_window_bytes];
    if (s == nullptr || buffer == nullptr) {
        delete s;
        delete[] buffer;
        ::close(fd);
        errno = ENOMEM;
        return nullptr;
    }
    s->fd = fd;
    s->buffer = buffer;
    s->capacity = dos_stream_window_bytes;
    s->window = buffer;
    empty_window(s, 0);
    return s;
}

dos_stream* dos_open_memory(const void* data, std::size_t size) {
    auto* s = new (std::nothrow) dos_stream{};
    if (s == nullptr) return nullptr;
    s->fd = -1;
    s->memory = static_cast<const std::uint8_t*>(data);
    s->memory_size = data == nullptr ? 0 : size;
    s->window = s->memory;
    s->window_offset = 0;
    s->p = s->memory;
    s->end = s->memory + s->memory_size;
    return s;
}

void dos_close(dos_stream* s) {
    if (s == nullptr) return;
    if (s->fd >= 0) ::close(s->fd);
    delete[] s->buffer;
    delete s;
}

namespace dos_detail {

bool refill(dos_stream* s) {
    const std::uint64_t at = position(s);
    if (s->fd < 0) {
        // The whole block is the window again, once the position is inside it.
        if (at >= s->memory_size) {
            empty_window(s, at);
            return false;
        }
        s->window = s->memory;
        s->window_offset = 0;
        s->end = s->memory + s->memory_size;
        s->p = s->memory + at;
        return true;
    }
    s->window = s->buffer;
    const std::size_t got = read_file(s, s->buffer, s->capacity, at);
    s->window_offset = at;
    s->p = s->buffer;
    s->end = s->buffer + got;
    return got != 0;
}

std::size_t read_block_slow(std::uint8_t* dst, std::size_t bytes, dos_stream* s) {
    std::size_t got = 0;
    for (;;) {
        const std::size_t ready = window_left(s);
        const std::size_t take = ready < bytes - got ? ready : bytes - got;
        if (take != 0) std::memcpy(dst + got, s->p, take);
        s->p += take;
        got += take;
        if (got == bytes) return got;
        // What the window cannot hold goes from the file straight to dst; the
        // window then stands empty after it.
        if (s->fd >= 0 && bytes - got >= s->capacity) {
            const std::uint64_t at = position(s);
            const std::size_t n = read_file(s, dst + got, bytes - got, at);
            empty_window(s, at + n);
            return got + n;
        }
        if (!refill(s)) return got;
    }
}

}  // namespace dos_detail
