// korvelin-benchgen OUT.flc: writes the decoder benchmark's animation.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "bench/animation.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT.flc\n", argv[0]);
        return 2;
    }
    const flicwriter::bytes file = bench::make_animation();
    if (!flicwriter::save_file(argv[1], file)) {
        std::fprintf(stderr, "%s: cannot write %s: %s\n", argv[0], argv[1], std::strerror(errno));
        return 1;
    }
    std::printf("%s: %d x %d, %d frames and a ring frame, %zu bytes\n", argv[1], bench::width, bench::height,
                bench::frames, file.size());
    return 0;
}
