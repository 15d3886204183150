// korvelin-benchgen [--sprites | --everywhere [--delta-fli]] [--speed MS] OUT.flc:
// writes the decoder benchmark's main animation; with --sprites the one in
// which only the sprites move; with --everywhere the one in which every pixel
// changes in every frame, as DELTA_FLC chunks or (--delta-fli) DELTA_FLI.
// --speed sets the delay between frames (default 40 ms; 1 makes the player
// flip on every retrace).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <system_error>

#include "bench/animation.h"

int main(int argc, char** argv) {
    bench::scene what = bench::scene::band_and_sprites;
    flicwriter::delta_kind delta = flicwriter::delta_kind::automatic;
    const char* out = nullptr;
    long speed = 40;
    bool usage = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--sprites" && what == bench::scene::band_and_sprites)
            what = bench::scene::sprites;
        else if (arg == "--everywhere" && what == bench::scene::band_and_sprites)
            what = bench::scene::everywhere;
        else if (arg == "--delta-fli")
            delta = flicwriter::delta_kind::delta_fli;
        else if (arg == "--speed" && i + 1 < argc) {
            char* end = nullptr;
            speed = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || speed < 1 || speed > 100000) usage = true;
        } else if (!arg.starts_with("-") && out == nullptr)
            out = argv[i];
        else
            usage = true;
    }
    if (usage || out == nullptr || (delta != flicwriter::delta_kind::automatic && what != bench::scene::everywhere)) {
        std::fprintf(stderr, "usage: %s [--sprites | --everywhere [--delta-fli]] [--speed MS] OUT.flc\n", argv[0]);
        return 2;
    }
    const flicwriter::bytes file = bench::make_animation(what, delta, static_cast<std::uint32_t>(speed));
    if (!flicwriter::save_file(out, file)) {
        std::fprintf(stderr, "%s: cannot write %s: %s\n", argv[0], out, std::generic_category().message(errno).c_str());
        return 1;
    }
    std::printf("%s: %d x %d, %d frames and a ring frame, %zu bytes\n", out, bench::width, bench::height, bench::frames,
                file.size());
    return 0;
}
