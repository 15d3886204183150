// korvelin-benchgen [--sprites] OUT.flc: writes the decoder benchmark's main
// animation, or with --sprites the one in which only the sprites move.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "bench/animation.h"

int main(int argc, char** argv) {
    const bool sprites = argc == 3 && std::strcmp(argv[1], "--sprites") == 0;
    if (argc != 2 && !sprites) {
        std::fprintf(stderr, "usage: %s [--sprites] OUT.flc\n", argv[0]);
        return 2;
    }
    const char* const out = argv[argc - 1];
    const flicwriter::bytes file =
        bench::make_animation(sprites ? bench::scene::sprites : bench::scene::band_and_sprites);
    if (!flicwriter::save_file(out, file)) {
        std::fprintf(stderr, "%s: cannot write %s: %s\n", argv[0], out, std::strerror(errno));
        return 1;
    }
    std::printf("%s: %d x %d, %d frames and a ring frame, %zu bytes\n", out, bench::width, bench::height, bench::frames,
                file.size());
    return 0;
}
