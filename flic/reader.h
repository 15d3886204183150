// Helpers the chunk decoders share: byte and word reads that also say when
// the file has ended, and the size of the display buffer. Internal to flic/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "dos/dos.h"
#include "flic/flic.h"

namespace flic_reader {

// A word from the stream, or -1 when the file ends (or fails) inside it. The
// stream helper gives 0xFFFF for a missing byte, and 0xFFFF is also a real
// word (a line skip of one row in DELTA_FLC), so only that value is checked
// against the stream's end-of-file and error flags.
inline long read_word() {
    const std::uint16_t w = dos_read_word(flic_state.file);
    if (w == 0xFFFF && (std::feof(flic_state.file) || std::ferror(flic_state.file))) return -1;
    return w;
}

// The display buffer's size in bytes; 0 when there is no buffer to write.
inline std::size_t image_size() {
    if (flic_state.buffer == nullptr) return 0;
    return std::size_t{flic_state.width} * std::size_t{flic_state.height};
}

}  // namespace flic_reader
