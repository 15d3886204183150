// korvelin-decode-time FILE [SECONDS]: decodes every frame record of FILE
// (its frames and the ring frame) over and over, from the file through the
// player's stream into a display and palette buffer, for about SECONDS
// (default 0.5), and prints one line: passes, seconds, bytes of file per
// pass. The benchmark table runs it between its anchors, which print the
// same line (bench/ffmpeg_decode_time.cpp, bench/pillow_decode_time.py).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "dos/dos.h"
#include "flic/flic.h"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s FILE [SECONDS]\n", argv[0]);
        return 2;
    }
    const double seconds = argc == 3 ? std::atof(argv[2]) : 0.5;
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(argv[1], ec);
    dos_stream* s = dos_open_read(argv[1]);
    if (s == nullptr || ec) {
        std::fprintf(stderr, "%s: cannot open %s\n", argv[0], argv[1]);
        return 1;
    }
    std::vector<std::uint8_t> palette(768);
    if (flic_open(nullptr, palette.data(), s) != FLIC_OK) {
        std::fprintf(stderr, "%s: %s is not a FLIC file\n", argv[0], argv[1]);
        dos_close(s);
        return 1;
    }
    std::vector<std::uint8_t> buffer(std::size_t{flic_state.width} * flic_state.height);
    const std::uint32_t first = flic_state.next_offset;
    const int records = flic_state.frames + 1;
    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    long passes = 0;
    double elapsed = 0;
    std::uint32_t check = 0;
    do {
        flic_state.buffer = buffer.data();
        flic_state.next_offset = first;
        flic_state.frame_index = 0;
        for (int r = 0; r < records; ++r) flic_next_frame();
        check += buffer[passes % buffer.size()];
        ++passes;
        elapsed = std::chrono::duration<double>(clock::now() - start).count();
    } while (elapsed < seconds);
    dos_close(s);
    // The checksum keeps the decoding from being optimised away.
    std::printf("%ld %.9f %llu %u\n", passes, elapsed, static_cast<unsigned long long>(bytes), check & 1);
    return 0;
}
