// Binary streams over C stdio: opening and positioning. The reads of bytes,
// words and blocks are inline, in dos/stream_inline.h.
#include <climits>
#include <memory>
#include <new>
#include <vector>

#include "dos/dos.h"

namespace {

// Streams opened here read through a buffer of 64 KiB of their own: the
// decoder makes many small reads, and with the default buffer (the file
// system's block, often 4 KiB) a tenth of its time went into the system
// calls that refill it.
constexpr std::size_t stream_buffer_size = std::size_t{64} << 10;

struct stream_buffer {
    std::FILE* stream;
    std::unique_ptr<char[]> bytes;
};

// The buffers of the streams opened so far. dos_close frees a stream's buffer
// with the stream. A stream closed with plain fclose keeps its buffer listed
// until fopen hands out a FILE at the same address again: that earlier stream
// has been closed then, and its buffer is free to go.
std::vector<stream_buffer> stream_buffers;

}  // namespace

std::FILE* dos_open_read(const char* path) {
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return nullptr;
    std::erase_if(stream_buffers, [f](const stream_buffer& b) { return b.stream == f; });
    // Without memory for the larger buffer the stream keeps stdio's own; the
    // list makes room first, so that a buffer once installed is always kept.
    try {
        stream_buffers.reserve(stream_buffers.size() + 1);
    } catch (const std::bad_alloc&) {
        return f;
    }
    std::unique_ptr<char[]> bytes(new (std::nothrow) char[stream_buffer_size]);
    if (bytes && std::setvbuf(f, bytes.get(), _IOFBF, stream_buffer_size) == 0)
        stream_buffers.push_back(stream_buffer{f, std::move(bytes)});
    return f;
}

void dos_close(std::FILE* f) {
    if (f == nullptr) return;
    std::fclose(f);
    std::erase_if(stream_buffers, [f](const stream_buffer& b) { return b.stream == f; });
}

int dos_seek(std::FILE* f, std::uint32_t offset) {
    // An offset past the end of the file is accepted here; it shows at the next read.
    return std::fseek(f, static_cast<long>(offset), SEEK_SET) == 0 ? 0 : 1;
}

std::uint32_t dos_tell(std::FILE* f) { return static_cast<std::uint32_t>(std::ftell(f)); }
