// libFuzzer harness for the whole player: any input is a file the player is
// given, played on the capture host with the virtual clock until a scripted
// key ends the run a few flips in. Each pass decodes a frame, transfers it to
// the hidden page, draws the edge lines, loads the palette and flips, and
// the adapter scans out what the monitor shows, so a hostile size reaches
// copy_buffer_to_page, modex_line's clipping and the scanout.
//
// The player opens its file by name; the input is written into one anonymous
// in-memory file (memfd) that the whole fuzzing process reuses, named by its
// /proc/self/fd path, so no input touches a disk.
//
// What must hold for every input: the run returns (no crash, no hang), its
// status is 0 or 1, and a run that set a graphics mode gave text mode back.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "dos/dos.h"
#include "host/capture.h"
#include "player/player.h"

namespace {

// The heap the player may take: a display buffer up to 1 MiB (65,535 x 16,
// 16 x 65,535, 1024 x 1024), so the widest and tallest sizes are played, and
// a bigger header gets the player's own "cannot allocate" path instead of
// costing the run the time to clear gigabytes.
constexpr std::uint64_t heap_bytes = std::uint64_t{1} << 20;

// The scripted key comes once this many flips have been shown.
constexpr long flips_per_run = 3;

int input_fd() {
    static const int fd = [] {
        const int f = memfd_create("korvelin-fuzz-player", 0);
        if (f < 0) {
            std::perror("memfd_create");
            __builtin_trap();
        }
        return f;
    }();
    return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int fd = input_fd();
    if (ftruncate(fd, 0) != 0) __builtin_trap();
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0) __builtin_trap();
        done += static_cast<std::size_t>(n);
    }
    std::string program = "korvelin";
    std::string path = "/proc/self/fd/" + std::to_string(fd);
    char* argv[] = {program.data(), path.data(), nullptr};

    capture_options options;
    options.clock = vga_clock_kind::virtual_time;
    options.keep_frames = false;
    options.key_after_flips = flips_per_run;
    capture_host host(options);

    dos_set_heap_limit(heap_bytes);
    const int status = korvelin_play(2, argv, host);
    dos_set_heap_limit(dos_heap_unlimited);

    if (status != 0 && status != 1) __builtin_trap();
    const auto& modes = host.video_modes();
    if (!modes.empty() && modes.back() != 0x03) __builtin_trap();  // the display was not given back
    if (status == 0 && host.flips() < static_cast<std::size_t>(flips_per_run)) __builtin_trap();
    return 0;
}
