// libFuzzer harness for the decoder and the scanner: any input is scanned in
// memory, then read through the player's stream, opened on the input's bytes
// in memory (the same reads, seeks and ends as a file, without a file system
// call per input), the display buffer is allocated from the header's size,
// and the frames are decoded as the player's loop would, on a small image.
//
// The buffers are allocated at their exact sizes so that AddressSanitizer
// sees the first byte past either of them.
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

#include "dos/dos.h"
#include "flic/flic.h"
#include "flic/scan.h"

namespace {

// The most pixels an input's display buffer holds here. A taller image is
// decoded as if it were only as tall as fits (never a refusal: any width up
// to 65,535 fits one row), so the decoder's cuts at the bottom row are
// reached from every input, while the buffer stays one that a cache holds
// and clearing it costs next to nothing: 128 x 128, or 320 x 51.
constexpr std::size_t max_pixels = std::size_t{1} << 14;

// Pixels worth of frames decoded per input at most. The player would loop
// for ever; here each input stops after 2 x frames + 2 frames, or sooner for
// big images, so that one input with 65,535 frames does not take the run.
// A frame also costs its record's reads whatever the image's size: counted
// as this many pixels, so that tiny images do not loop thousands of times.
constexpr std::size_t pixel_budget = std::size_t{1} << 18;
constexpr std::size_t frame_cost = 4096;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The scanner first, on the bytes themselves: it must stay inside them
    // for any input, and it touches neither the decoder's record nor a stream.
    {
        const std::span<const std::uint8_t> bytes(data, size);
        const flic_scan_result scan = flic_scan(bytes);
        const std::optional<flic_truncation> cut = flic_scan_truncation(bytes);
        if (cut.has_value() != scan.truncation.has_value()) __builtin_trap();
        if (cut) (void)flic_truncation_text(*cut);
    }
    dos_stream* f = dos_open_memory(data, size);
    if (f == nullptr) return 0;

    std::uint8_t palette[768];  // on the stack, where AddressSanitizer guards it as well as on the heap
    if (flic_open(nullptr, palette, f) == FLIC_OK) {
        if (flic_state.width != 0 && std::size_t{flic_state.width} * flic_state.height > max_pixels)
            flic_state.height = static_cast<std::uint16_t>(max_pixels / flic_state.width);
        const std::size_t pixels = std::size_t{flic_state.width} * flic_state.height;
        // As the player's heap gives it: cleared, and a block of its own even
        // for an empty image.
        auto* buffer = new std::uint8_t[pixels == 0 ? 1 : pixels]();
        flic_state.buffer = buffer;
        std::size_t calls = 2 * std::size_t{flic_state.frames} + 2;
        const std::size_t affordable = pixel_budget / (pixels + frame_cost);
        if (calls > affordable) calls = affordable < 2 ? 2 : affordable;
        for (std::size_t i = 0; i < calls; ++i) {
            // A record that cannot be read leaves the state as it was, so
            // every later call would fail the same way.
            if (flic_next_frame() != 0) break;
        }
        delete[] buffer;
    }
    dos_close(f);
    flic_state = flic_state_record{};  // the next input starts as a new process does
    return 0;
}
