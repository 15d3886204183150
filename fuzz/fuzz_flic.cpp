// libFuzzer harness for the decoder and the scanner: any input is scanned in
// memory, then read through the player's stream, opened on the input's bytes
// in memory (the same reads, seeks and ends as a file, without a file system
// call per input), the display buffer is allocated from the header's size,
// and the frames are decoded as the player's loop would.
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

// Larger images are refused here (not by the decoder): they only make each
// input slower without reaching any other code.
constexpr std::size_t max_pixels = std::size_t{16} << 20;

// Pixels worth of frames decoded per input at most. The player would loop
// for ever; here each input stops after 2 x frames + 2 frames, or sooner for
// big images, so that one input with 65,535 frames of 16 MiB does not take
// the whole run.
constexpr std::size_t pixel_budget = std::size_t{1} << 26;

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

    auto* palette = new std::uint8_t[768];
    if (flic_open(nullptr, palette, f) == FLIC_OK) {
        const std::size_t pixels = std::size_t{flic_state.width} * flic_state.height;
        if (pixels <= max_pixels) {
            // As the player's heap gives it: cleared, and a block of its own
            // even for an empty image.
            auto* buffer = new std::uint8_t[pixels == 0 ? 1 : pixels]();
            flic_state.buffer = buffer;
            std::size_t calls = 2 * std::size_t{flic_state.frames} + 2;
            const std::size_t affordable = pixel_budget / (pixels == 0 ? 1 : pixels);
            if (calls > affordable) calls = affordable < 2 ? 2 : affordable;
            for (std::size_t i = 0; i < calls; ++i) {
                // A record that cannot be read leaves the state as it was, so
                // every later call would fail the same way.
                if (flic_next_frame() != 0) break;
            }
            delete[] buffer;
        }
    }
    delete[] palette;
    dos_close(f);
    flic_state = flic_state_record{};  // the next input starts as a new process does
    return 0;
}
